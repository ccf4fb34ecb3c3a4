#pragma once

// The values the version's argument templates name as "${name}", and their substitution.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "account/records.hpp"
#include "launch/launch_error.hpp"
#include "version/resolve.hpp"

namespace brask::launch {

using PlaceholderMap = std::unordered_map<std::string, std::string>;

// The version this launcher gives the game as "launcher_version".
inline constexpr std::string_view kLauncherVersion = "0.0.0";

// Replaces, left to right, every "${name}" (the name the shortest run without a line feed up to
// the first "}") by the map's value, or by the bare name when the map has none. Values are put
// in as they are, never searched again; a "${" without a closing "}" stays as it is.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& values);

// What joins the class path's entries, and the module path's of modern Forge and NeoForge.
inline constexpr std::string_view kClasspathSeparator = ":";

// The JVM arguments' values: "natives_directory", "launcher_name", "launcher_version",
// "classpath", "classpath_separator", "version_name", "library_directory". The JVM's
// "version_name" is the client jar's id, the jar the class path holds: Forge's and NeoForge's
// bootstraps leave the class-path entries named in "-DignoreList=...,${version_name}.jar" out of
// their module layer, and a loader profile's own id names no jar there.
PlaceholderMap jvm_placeholders(const std::filesystem::path& natives,
                                std::string_view launcher_name, std::string classpath,
                                std::string_view client_jar_id,
                                const std::filesystem::path& libraries);

// The game arguments' values: the version's names, the game folders, the instance folder as
// "game_directory", the account's name, hyphenated lower-case UUID, token ("auth_access_token"
// and "auth_session"), "user_properties" "{}", the user type, and the window size.
// `InvalidVersionJson` ("assets") for a version without an `assets` id.
std::expected<PlaceholderMap, LaunchError> game_placeholders(
    const version::ResolvedVersion& version, const version::GameDirs& dirs,
    const std::filesystem::path& instance_dir, const account::Account& account, std::uint64_t width,
    std::uint64_t height);

}  // namespace brask::launch
