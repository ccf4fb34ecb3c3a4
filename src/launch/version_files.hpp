#pragma once

// The files of the version an instance's game starts from: its JSON, its jar, its natives
// folder, and the version read and resolved for a launch.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "instance/records.hpp"
#include "launch/launch_error.hpp"
#include "version/resolve.hpp"

namespace brask::launch {

using version::GameDirs;

// versions/<id>/brask-natives, versions/<id>/<id>.jar and versions/<id>/<id>.json. The id must
// be one plain folder name (`load_launch_version` makes sure of it).
std::filesystem::path natives_dir(const std::filesystem::path& versions, std::string_view id);
std::filesystem::path version_jar_path(const std::filesystem::path& versions, std::string_view id);
std::filesystem::path launch_version_json_path(const std::filesystem::path& versions,
                                               std::string_view id);

// The version whose jar the game runs: the root of the inheritance chain, or the version itself.
std::string client_jar_id(const version::ResolvedVersion& version);

// Reads versions/<id>/<id>.json for the instance's runtime and resolves it along its chain with
// the install's library service. `InvalidInstance` for a loader without version, `Io` for an id
// that is not one plain folder name or a file that cannot be read, the version model's errors
// converted, and `InvalidVersionJson` ("id") when the resolved id or the jar's id would not be
// one plain folder name (they name the natives folder and the client jar).
std::expected<version::ResolvedVersion, LaunchError> load_launch_version(
    const GameDirs& dirs, const instance::InstanceRuntime& runtime);

}  // namespace brask::launch
