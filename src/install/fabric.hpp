#pragma once

// Fabric and Quilt: each loader's metadata service publishes a ready profile (a version file
// that inherits from the game version) for a game version and loader version; installing the
// loader stores it in the shared `versions` folder, where the launch resolves it. Its libraries
// are fetched by the launch.

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "install/install_error.hpp"
#include "version/version.hpp"

namespace brask::install {

// The profile paths on each metadata service (both versions as one path segment each).
std::string fabric_profile_path(std::string_view game, std::string_view loader);
std::string quilt_profile_path(std::string_view game, std::string_view loader);

// Where a profile is stored: <data root>/versions/<id>/<id>.json, with <id> the profile's own.
// `ResolveVersionJsonFailed` when its id is not one plain folder name or a library's path could
// leave the libraries folder.
std::expected<std::filesystem::path, InstallError> loader_profile_path(
    const version::Version& profile, const std::filesystem::path& data_root);

// Fetches the profile and stores it as <data root>/versions/<id>/<id>.json, with <id> the
// profile's own. Fails with `Network` when it cannot be fetched or is not a version file
// (whatever the reply's status), `ResolveVersionJsonFailed` when its id is not one plain
// folder name or a library's path could leave the libraries folder (nothing written then),
// and `Io` when it cannot be stored.
std::expected<void, InstallError> install_fabric(std::string_view game, std::string_view loader,
                                                 const std::filesystem::path& data_root,
                                                 std::stop_token stop = {});
std::expected<void, InstallError> install_quilt(std::string_view game, std::string_view loader,
                                                const std::filesystem::path& data_root,
                                                std::stop_token stop = {});

}  // namespace brask::install
