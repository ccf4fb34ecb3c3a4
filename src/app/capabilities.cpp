/*
 * Builds the set of command keys the page is granted, from two fixed tables of groups, each a
 * plugin name with its command names: the launcher's components and the shell's own plugins.
 * capability_list flattens both into "plugin:<plugin>|<command>" strings, for example the group
 * {"log", {"log"}} giving "plugin:log|log". not_for_the_page answers the commands withheld from
 * the page, and that set is empty. The table entries are views of string literals, so they stay
 * valid for the whole program.
 */
#include "app/capabilities.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace brask::app {
namespace {

using Group = std::pair<std::string_view, std::vector<std::string_view>>;

// The launcher's own components.
// clang-format off
const std::vector<Group> kComponentCommands = {
    {"account",
     {"cmd_cancel_microsoft_login_task", "cmd_list_accounts",
      "cmd_microsoft_access_token_auth_flow", "cmd_microsoft_add_account",
      "cmd_microsoft_browser_login_url", "cmd_microsoft_delete_account",
      "cmd_microsoft_get_account", "cmd_microsoft_poll_device_code", "cmd_microsoft_redeem_access_token",
      "cmd_microsoft_refresh_account", "cmd_microsoft_request_device_code",
      "cmd_microsoft_update_account", "cmd_offline_add_account", "cmd_offline_delete_account",
      "cmd_offline_get_account", "cmd_offline_update_account", "cmd_save_skin",
      "cmd_spawn_microsoft_login_task", "cmd_yggdrasil_add_account",
      "cmd_yggdrasil_authenticate_account", "cmd_yggdrasil_delete_account",
      "cmd_yggdrasil_get_account", "cmd_yggdrasil_get_profile", "cmd_yggdrasil_get_profiles",
      "cmd_yggdrasil_get_server_info", "cmd_yggdrasil_invalidate_account",
      "cmd_yggdrasil_list_accounts", "cmd_yggdrasil_refresh_account",
      "cmd_yggdrasil_update_account", "cmd_yggdrasil_validate_account"}},
    {"beat",
     {"cmd_cancel_download_library_task", "cmd_parse_audio_file",
      "cmd_spawn_download_library_task"}},
    {"config",
     {"cmd_get_default_config", "cmd_get_system_language", "cmd_load_config_file",
      "cmd_remove_background_image", "cmd_save_config", "cmd_set_background_image"}},
    {"content",
     {"cmd_add_favorite", "cmd_check_mod_installed", "cmd_delete_save", "cmd_get_all_datapacks",
      "cmd_get_all_levels", "cmd_get_all_resourcepacks", "cmd_get_save_icon",
      "cmd_get_save_path", "cmd_is_favorited", "cmd_list_favorites", "cmd_list_screenshots",
      "cmd_parse_mods", "cmd_remove_favorite", "cmd_remove_mod_files", "cmd_render_world_map"}},
    {"curseforge",
     {"cmd_get_featured_mods", "cmd_get_files", "cmd_get_mod", "cmd_get_mod_description",
      "cmd_get_mod_file", "cmd_get_mod_file_changelog", "cmd_get_mod_file_download_url",
      "cmd_get_mod_files", "cmd_get_mod_translations", "cmd_get_mods", "cmd_search_mods"}},
    {"download", {"cmd_cancel_download_task", "cmd_spawn_download_task"}},
    {"folder", {"cmd_get_data_location", "cmd_get_instance_root"}},
    {"install",
     {"cmd_cancel_install_task", "cmd_get_fabric_version_list", "cmd_get_forge_version_list",
      "cmd_get_minecraft_version_list", "cmd_get_neoforge_version_list",
      "cmd_get_quilt_version_list", "cmd_spawn_install_task"}},
    {"instance",
     {"cmd_add_background_file", "cmd_calculate_playtime", "cmd_create_instance",
      "cmd_delete_instance", "cmd_get_background_path", "cmd_get_instance_by_id",
      "cmd_list_instances", "cmd_remove_background", "cmd_remove_install_lock",
      "cmd_update_instance"}},
    {"java-runtime", {"cmd_scan_java"}},
    {"launch", {"cmd_cancel_launch_task", "cmd_spawn_launch_task"}},
    {"modrinth",
     {"cmd_get_all_dependencies", "cmd_get_multiple_projects", "cmd_get_project",
      "cmd_get_project_translations", "cmd_get_team_members", "cmd_list_project_versions",
      "cmd_search_projects"}},
    {"multiplayer",
     {"cmd_cancel_download_library_task", "cmd_check_library_valid", "cmd_configure",
      "cmd_create_room", "cmd_get_session_state", "cmd_join_room", "cmd_leave_room",
      "cmd_query_peers", "cmd_recent_logs", "cmd_room_code_is_valid",
      "cmd_spawn_download_library_task", "cmd_version"}},
    {"music", {"cmd_list_music_files"}},
    {"platform", {"cmd_get_platform_info"}},
    {"statistics", {"cmd_get_statistics", "cmd_get_statistics_by_profile"}},
    {"update", {"cmd_cancel_update", "cmd_check_update", "cmd_download_and_install_update"}},
};
// clang-format on

// The shell and its plugins: what describes and moves the one window and its web view, the
// app's identity, events, dialogs, links and the clipboard. Left out: creating web views and
// opening the developer tools (either would show a page beside the embedded one's gate), and
// the getters of other systems (an Android activity's name, an iOS scene's identifier, mobile
// plugin listeners).
const std::vector<Group> kShellCommands = {
    {"app",
     {"bundle_type", "identifier", "name", "shell_version", "supports_multiple_windows",
      "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"window",
     {"available_monitors",
      "close",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_fullscreen",
      "set_simple_fullscreen",
      "start_dragging",
      "theme",
      "title",
      "unmaximize"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size"}},
    {"dialog", {"message", "open", "save"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
    {"clipboard-manager", {"write_text"}},
    {"deep-link", {"get_current"}},
    {"log", {"log"}},
};

}  // namespace

// The answer is sorted by std::set, not in table order. A command listed under two plugins, such
// as cmd_cancel_download_library_task under beat and multiplayer, yields two distinct keys because
// the plugin is part of the key.
std::set<std::string> capability_list() {
  std::set<std::string> keys;
  // Walks the component table first, then the shell table; the order does not matter, since the
  // set both sorts and merges the entries.
  for (const auto* table : {&kComponentCommands, &kShellCommands}) {
    for (const auto& [plugin, commands] : *table) {
      for (auto command : commands) {
        // Copies are needed because string_view cannot be concatenated with + directly; a key
        // repeated with the same plugin and command is stored once.
        keys.insert("plugin:" + std::string(plugin) + "|" + std::string(command));
      }
    }
  }
  return keys;
}

// Empty, so under the header's rule every command a plugin registers must appear in one of the two
// tables above.
std::set<std::string> not_for_the_page() { return {}; }

}  // namespace brask::app
