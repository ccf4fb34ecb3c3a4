/*
 * Fetches the game's version manifest through fetch_record at the version metadata service, and
 * looks a version up in it. find_version scans in manifest order and returns a copy of the first
 * entry whose id matches exactly, so a later duplicate is never chosen.
 */
#include "install/version_manifest.hpp"

#include <algorithm>

#include "install/services.hpp"

namespace brask::install {

std::expected<VersionManifest, InstallError> fetch_version_manifest(std::stop_token stop) {
  return fetch_record<VersionManifest>(service_url(kVersionMeta, kVersionManifestPath),
                                       std::move(stop));
}

std::expected<VersionInfo, InstallError> find_version(const VersionManifest& manifest,
                                                      std::string_view id) {
  auto found = std::find_if(manifest.versions.begin(), manifest.versions.end(),
                            [&](const VersionInfo& v) { return v.id == id; });
  if (found == manifest.versions.end()) {
    return std::unexpected(InstallError::of(InstallError::Kind::VersionMetadataNotfound));
  }
  return *found;
}

}  // namespace brask::install
