/*
 * Binds the content component's commands to the shell. Each handler reads its arguments and turns
 * the instance id, or the instance id and a save folder name, into a folder under the data
 * location's instances. It then calls one content operation on a subfolder or file there and turns
 * the std::expected it gets back into a shell answer. A failed folder lookup ends a handler before
 * any other work and is answered with the ContentError record. The favourite commands need no
 * instance: they act on the one favorites.json under the data root, and content_commands lists
 * every handler for registration.
 */
#include "content/favorites.hpp"
#include "content/installed_check.hpp"
#include "content/instance_files.hpp"
#include "content/levels.hpp"
#include "content/mod_listing.hpp"
#include "content/packs.hpp"
#include "content/plugin.hpp"
#include "folder/data_location.hpp"
#include "shared/json_write.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

using Mode = shell::Command::Mode;

// Fetched from the app's state on each call; handlers take the instances folder, the root or the
// mod cache folder from it.
const folder::DataLocation& location_of(const shell::Context& ctx) {
  return ctx.app.state<folder::DataLocation>();
}

// A failure becomes the error's record, e.g. {"kind":"Io","message":...}; a void success answers
// JSON null; any other value is written through shared::to_json.
template <class T>
shell::Answer answer(std::expected<T, ContentError> result) {
  if (!result) return std::unexpected(result.error().to_record());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return shared::to_json(*result);
  }
}

// For results already in JSON on both sides: error and value pass through as they are, with no
// record conversion.
shell::Answer answer(std::expected<Json, Json> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

// The error of content_instance_folder is passed on unchanged for the handler to answer.
std::expected<std::filesystem::path, ContentError> instance_of(const shell::Context& ctx,
                                                               const shell::Args& args) {
  return content_instance_folder(location_of(ctx).instances,
                                 args.required<std::string>("instanceId"));
}

// The save folder named by the call; `key` names its argument.
std::expected<std::filesystem::path, ContentError> save_of(const shell::Context& ctx,
                                                           const shell::Args& args,
                                                           std::string_view key) {
  auto instance_id = args.required<std::string>("instanceId");
  auto folder_name = args.required<std::string>(key);
  // The handler then appends "datapacks" or works on the save folder itself.
  return save_folder_path(location_of(ctx).instances, instance_id, folder_name);
}

// The records as the answer; the text of the JSON writer when a path is no text.
shell::Answer mods_answer(const std::vector<ResolvedMod>& mods) {
  // resolved_mods_to_json fails with text when a path cannot be written; that text becomes the
  // error answer as a bare JSON string, not a ContentError record.
  auto written = resolved_mods_to_json(mods);
  if (!written) return std::unexpected(Json(written.error()));
  return std::move(*written);
}

shell::Answer cmd_get_all_levels(shell::Context& ctx, const shell::Args& args) {
  auto instance = instance_of(ctx, args);
  // Answering the failed path result sends only its error record; the path type is never written.
  if (!instance) return answer(std::move(instance));
  return answer(list_levels(*instance / "saves"));
}

shell::Answer cmd_get_all_datapacks(shell::Context& ctx, const shell::Args& args) {
  auto save = save_of(ctx, args, "worldFolderName");
  if (!save) return answer(std::move(save));
  return answer(list_datapacks(*save / "datapacks"));
}

shell::Answer cmd_get_save_icon(shell::Context& ctx, const shell::Args& args) {
  auto save = save_of(ctx, args, "folderName");
  if (!save) return answer(std::move(save));
  return answer(read_save_icon(*save));
}

shell::Answer cmd_get_save_path(shell::Context& ctx, const shell::Args& args) {
  auto save = save_of(ctx, args, "folderName");
  if (!save) return answer(std::move(save));
  // The native path goes through utf8_lossy, so a path that is not valid UTF-8 still yields a text
  // answer.
  return Json(shared::utf8_lossy(save->native()));
}

shell::Answer cmd_delete_save(shell::Context& ctx, const shell::Args& args) {
  auto save = save_of(ctx, args, "folderName");
  if (!save) return answer(std::move(save));
  return answer(delete_save_folder(*save));
}

shell::Answer cmd_get_all_resourcepacks(shell::Context& ctx, const shell::Args& args) {
  auto instance = instance_of(ctx, args);
  if (!instance) return answer(std::move(instance));
  return answer(list_resourcepacks(*instance / "resourcepacks"));
}

shell::Answer cmd_list_screenshots(shell::Context& ctx, const shell::Args& args) {
  auto instance = instance_of(ctx, args);
  if (!instance) return answer(std::move(instance));
  return answer(list_screenshots(*instance / "screenshots"));
}

shell::Answer cmd_parse_mods(shell::Context& ctx, const shell::Args& args) {
  auto instance = instance_of(ctx, args);
  if (!instance) return answer(std::move(instance));
  // Mods are resolved from the instance's "mods" folder against the mod cache folder, with
  // catalogue access built from the settings and ctx.stop.
  return mods_answer(resolve_instance_mods(*instance / "mods", mod_cache_dir(location_of(ctx)),
                                           CatalogueAccess::from_settings(ctx.stop)));
}

shell::Answer cmd_check_mod_installed(shell::Context& ctx, const shell::Args& args) {
  auto instance = instance_of(ctx, args);
  auto platform = args.required<ContentPlatform>("platform");
  auto project_id = args.required<std::string>("projectId");
  if (!instance) return answer(std::move(instance));
  auto info = check_mod_installed(*instance / "mods", mod_cache_dir(location_of(ctx)), platform,
                                  project_id, CatalogueAccess::from_settings(ctx.stop));
  // The mods list is written first: if a path cannot be written, the whole command fails with that
  // text rather than answering a partial object.
  auto mods = mods_answer(info.mods);
  if (!mods) return mods;
  // Answer shape: {"installed": bool, "mods": [...]}.
  Json out = Json::object();
  out["installed"] = info.installed;
  out["mods"] = std::move(*mods);
  return out;
}

shell::Answer cmd_remove_mod_files(shell::Context& ctx, const shell::Args& args) {
  auto instance = instance_of(ctx, args);
  auto files = args.required<std::vector<std::string>>("files");
  if (!instance) return answer(std::move(instance));
  // remove_mod_files gets the instance folder itself, not its "mods" folder, with the file names
  // as given.
  return answer(remove_mod_files(*instance, files));
}

// Braces fill Favorite in field order (platform, content type, project id), so reordering its
// fields would swap these arguments.
Favorite favorite_of(const shell::Args& args) {
  return {args.required<std::string>("platform"), args.required<std::string>("contentType"),
          args.required<std::string>("projectId")};
}

// Favourites live under the data root rather than an instance, so these commands take no
// "instanceId".
std::filesystem::path favorites_of(const shell::Context& ctx) {
  return favorites_file_path(location_of(ctx).root);
}

shell::Answer cmd_list_favorites(shell::Context& ctx, const shell::Args&) {
  return answer(read_favorites(favorites_of(ctx)));
}

shell::Answer cmd_add_favorite(shell::Context& ctx, const shell::Args& args) {
  return answer(add_favorite(favorites_of(ctx), favorite_of(args)));
}

shell::Answer cmd_remove_favorite(shell::Context& ctx, const shell::Args& args) {
  return answer(remove_favorite(favorites_of(ctx), favorite_of(args)));
}

shell::Answer cmd_is_favorited(shell::Context& ctx, const shell::Args& args) {
  return answer(is_favorited(favorites_of(ctx), favorite_of(args)));
}

}  // namespace

// Each entry pairs the name the interface calls with its run mode and handler.
std::vector<shell::Command> content_commands() {
  // Every one touches files, so all run on the blocking pool.
  return {
      {"cmd_get_all_levels", Mode::blocking, cmd_get_all_levels},
      {"cmd_get_all_datapacks", Mode::blocking, cmd_get_all_datapacks},
      {"cmd_get_save_icon", Mode::blocking, cmd_get_save_icon},
      {"cmd_get_save_path", Mode::blocking, cmd_get_save_path},
      {"cmd_delete_save", Mode::blocking, cmd_delete_save},
      {"cmd_get_all_resourcepacks", Mode::blocking, cmd_get_all_resourcepacks},
      {"cmd_list_screenshots", Mode::blocking, cmd_list_screenshots},
      {"cmd_parse_mods", Mode::blocking, cmd_parse_mods},
      {"cmd_check_mod_installed", Mode::blocking, cmd_check_mod_installed},
      {"cmd_remove_mod_files", Mode::blocking, cmd_remove_mod_files},
      {"cmd_list_favorites", Mode::blocking, cmd_list_favorites},
      {"cmd_add_favorite", Mode::blocking, cmd_add_favorite},
      {"cmd_remove_favorite", Mode::blocking, cmd_remove_favorite},
      {"cmd_is_favorited", Mode::blocking, cmd_is_favorited},
  };
}

}  // namespace brask::content
