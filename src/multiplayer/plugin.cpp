/*
 * Builds the "multiplayer" shell plugin. Each handler reads its named arguments, passes them with
 * the application to the matching room operation, and turns that operation's CommandResult into a
 * shell Answer through `answer`. The command list starts with the library download commands for
 * PluginState, and the room commands are appended after them, every one in blocking mode. Setup
 * gives the app one freshly made PluginState to manage, and multiplayer_plugin_exit is installed
 * as the event hook.
 */
#include "multiplayer/plugin.hpp"

#include "folder/data_location.hpp"
#include "multiplayer/commands.hpp"
#include "runtime_library/library_commands.hpp"

namespace brask::multiplayer {
namespace {

using Mode = shell::Command::Mode;

shell::Answer answer(const CommandResult& result) {
  // A failure is answered with the error's record (its kind and message as JSON), not its display
  // text.
  if (!result) return std::unexpected(result.error().to_record());
  return *result;
}

shell::Answer cmd_check_library_valid(shell::Context& context, const shell::Args&) {
  return answer(check_library_valid(context.app));
}

// Both arguments may be missing; each is passed on as an empty optional rather than defaulted
// here.
shell::Answer cmd_create_room(shell::Context& context, const shell::Args& args) {
  auto player_name = args.optional<std::string>("playerName");
  auto room_code = args.optional<std::string>("roomCode");
  return answer(create_room(context.app, player_name, room_code));
}

shell::Answer cmd_join_room(shell::Context& context, const shell::Args& args) {
  // Only here is the room code required, and join_room takes the code before the player name, the
  // reverse of create_room.
  auto room_code = args.required<std::string>("roomCode");
  auto player_name = args.optional<std::string>("playerName");
  return answer(join_room(context.app, room_code, player_name));
}

shell::Answer cmd_leave_room(shell::Context& context, const shell::Args&) {
  return answer(leave_room(context.app));
}

shell::Answer cmd_get_session_state(shell::Context& context, const shell::Args&) {
  return answer(get_session_state(context.app));
}

shell::Answer cmd_query_peers(shell::Context& context, const shell::Args&) {
  return answer(query_peers(context.app));
}

shell::Answer cmd_recent_logs(shell::Context& context, const shell::Args& args) {
  auto limit = args.optional<std::uint32_t>("limit");
  // With no "limit" argument, up to 100 entries are asked for.
  return answer(recent_logs(context.app, limit.value_or(100)));
}

shell::Answer cmd_room_code_is_valid(shell::Context& context, const shell::Args& args) {
  auto room_code = args.required<std::string>("roomCode");
  return answer(room_code_is_valid(context.app, room_code));
}

shell::Answer cmd_version(shell::Context& context, const shell::Args&) {
  return answer(version(context.app));
}

shell::Answer cmd_configure(shell::Context& context, const shell::Args& args) {
  auto public_nodes = args.optional<std::vector<std::string>>("publicNodes");
  auto data_dir = args.optional<std::filesystem::path>("dataDir");
  auto motd = args.optional<std::string>("motd");
  // The folder arrives as a path but configure takes text, so a present path is passed as its
  // string and an absent one stays absent.
  auto data_dir_text = data_dir ? std::optional(data_dir->string()) : std::nullopt;
  // A missing "publicNodes" becomes an empty list, so configure always receives a list.
  return answer(configure(context.app, public_nodes.value_or(std::vector<std::string>{}),
                          data_dir_text, motd));
}

}  // namespace

shell::Plugin make_multiplayer_plugin() {
  shell::Plugin plugin;
  plugin.name = "multiplayer";
  // Everything that reads the library file, loads it or calls into it runs on the blocking
  // pool: a room library may wait on the network inside its calls.
  plugin.commands = runtime_library::library_download_commands<PluginState>();
  plugin.commands.insert(plugin.commands.end(),
                         {
                             {"cmd_check_library_valid", Mode::blocking, cmd_check_library_valid},
                             {"cmd_create_room", Mode::blocking, cmd_create_room},
                             {"cmd_join_room", Mode::blocking, cmd_join_room},
                             {"cmd_leave_room", Mode::blocking, cmd_leave_room},
                             {"cmd_get_session_state", Mode::blocking, cmd_get_session_state},
                             {"cmd_query_peers", Mode::blocking, cmd_query_peers},
                             {"cmd_recent_logs", Mode::blocking, cmd_recent_logs},
                             {"cmd_room_code_is_valid", Mode::blocking, cmd_room_code_is_valid},
                             {"cmd_version", Mode::blocking, cmd_version},
                             {"cmd_configure", Mode::blocking, cmd_configure},
                         });
  // PluginState cannot be copied, so the app manages it through a shared pointer made once at
  // setup.
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  plugin.on_event = multiplayer_plugin_exit;
  return plugin;
}

}  // namespace brask::multiplayer
