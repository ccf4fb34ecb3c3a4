/*
 * Installs a Fabric or Quilt loader profile: builds its address under the loader's metadata
 * service, downloads the version JSON and checks it with loader_profile_path, which refuses an id
 * or library that would lead outside its folder. Only then are directories created and the profile
 * written atomically, re-serialised from the parsed version.
 */
#include "install/fabric.hpp"

#include <system_error>

#include "download/fetch_version.hpp"
#include "http/url.hpp"
#include "install/game_files.hpp"
#include "install/loader_versions.hpp"
#include "install/log_targets.hpp"
#include "install/services.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "version/libraries.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;

// Game and loader are each encoded as one path segment, so a version like "1/../x" cannot add path
// steps; the prefix is used unencoded.
std::string profile_path(std::string_view prefix, std::string_view game, std::string_view loader) {
  return std::string(prefix) + http::path_segment(game) + "/" + http::path_segment(loader) +
         "/profile/json";
}

// The steps run in order: download, check the target path, create its directory, write. No file is
// touched before the check passes.
std::expected<void, InstallError> install_profile(const std::string& url, const fs::path& data_root,
                                                  std::stop_token stop) {
  auto profile = download::fetch_version_json(get_reply(url, std::move(stop)));
  if (!profile) return std::unexpected(InstallError::network(profile.error().message));

  auto file = loader_profile_path(*profile, data_root);
  if (!file) return std::unexpected(file.error());

  // The error_code overload turns a directory failure into InstallError::io naming that directory
  // instead of throwing.
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return std::unexpected(InstallError::io(ec, file->parent_path()));
  // The file holds write_version_json of the parsed profile, not the downloaded bytes.
  if (auto written = shared::atomic_write(*file, version::write_version_json(*profile)); !written) {
    return std::unexpected(InstallError::io(written.error(), *file));
  }
  return {};
}

}  // namespace

std::expected<fs::path, InstallError> loader_profile_path(const version::Version& profile,
                                                          const fs::path& data_root) {
  // The id names a folder and a file, and the libraries name files the launch will write: a
  // profile that could lead either out of its folder is refused before anything is written.
  auto file = version_json_path(game_directories(data_root).versions, profile.id);
  // An id that gives no path under the versions directory is reported as a bad version JSON.
  if (!file) {
    return std::unexpected(InstallError::resolve_failed(version::VersionError::bad_version_json()));
  }
  // Libraries are resolved only to check them; the result is dropped, and a profile without
  // libraries skips this check.
  if (profile.libraries) {
    auto libraries = version::resolve_libraries(*profile.libraries, game_resolve_options());
    if (!libraries) return std::unexpected(InstallError::resolve_failed(libraries.error()));
  }
  return std::move(*file);
}

std::string fabric_profile_path(std::string_view game, std::string_view loader) {
  return profile_path(FabricMeta::kVersionsPath, game, loader);
}

std::string quilt_profile_path(std::string_view game, std::string_view loader) {
  return profile_path(QuiltMeta::kVersionsPath, game, loader);
}

std::expected<void, InstallError> install_fabric(std::string_view game, std::string_view loader,
                                                 const fs::path& data_root, std::stop_token stop) {
  // Quilt's install logs no such line.
  log::info(log_targets::kFabric, "Saving version metadata file");
  return install_profile(service_url(kFabricMeta, fabric_profile_path(game, loader)), data_root,
                         std::move(stop));
}

std::expected<void, InstallError> install_quilt(std::string_view game, std::string_view loader,
                                                const fs::path& data_root, std::stop_token stop) {
  return install_profile(service_url(kQuiltMeta, quilt_profile_path(game, loader)), data_root,
                         std::move(stop));
}

}  // namespace brask::install
