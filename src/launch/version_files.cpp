/*
 * Builds the paths of a version's files under the versions folder and loads the version a launch
 * runs. load_launch_version reads the runtime's version JSON within the store's size cap, parses
 * it, resolves it along its inheritance chain and turns each step's error into a LaunchError.
 */
#include "launch/version_files.hpp"

#include <fmt/format.h>

#include "install/game_files.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"

namespace brask::launch {

std::filesystem::path natives_dir(const std::filesystem::path& versions, std::string_view id) {
  return versions / std::string(id) / "brask-natives";
}

std::filesystem::path version_jar_path(const std::filesystem::path& versions, std::string_view id) {
  return versions / std::string(id) / (std::string(id) + ".jar");
}

std::filesystem::path launch_version_json_path(const std::filesystem::path& versions,
                                               std::string_view id) {
  return versions / std::string(id) / (std::string(id) + ".json");
}

std::string client_jar_id(const version::ResolvedVersion& version) {
  // The last parent is the chain's root: parents {"1.20.1"} give "1.20.1", and no parents give the
  // version's own id.
  return version.parent_ids.empty() ? version.id : version.parent_ids.back();
}

std::expected<version::ResolvedVersion, LaunchError> load_launch_version(
    const GameDirs& dirs, const instance::InstanceRuntime& runtime) {
  auto id = instance::loader_version_id(runtime);
  if (!id) return std::unexpected(LaunchError::from(id.error()));
  // The id is joined into paths under versions, so it is checked before any file is read.
  if (!shared::is_plain_component(*id)) {
    return std::unexpected(
        LaunchError::io(fmt::format("The version id \"{}\" is not a plain folder name", *id)));
  }
  auto text =
      shared::read_file(launch_version_json_path(dirs.versions, *id), shared::kStoreFileCap);
  if (!text) return std::unexpected(LaunchError::io(text.error()));
  auto parsed = version::parse_version_json(*text);
  if (!parsed) return std::unexpected(LaunchError::from(parsed.error()));
  auto resolved = version::resolve_version(*parsed, dirs, install::game_resolve_options());
  if (!resolved) return std::unexpected(LaunchError::from(resolved.error()));
  // The resolved id and the jar id come from the JSON chain, not from the runtime, so both are
  // checked again before they name the natives folder and the client jar.
  if (!shared::is_plain_component(resolved->id) ||
      !shared::is_plain_component(client_jar_id(*resolved))) {
    return std::unexpected(LaunchError::invalid_version_json("id"));
  }
  return std::move(*resolved);
}

}  // namespace brask::launch
