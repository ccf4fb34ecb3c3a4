#pragma once

// The game's version manifest: every published game version with the address of its version
// file, as the game's version metadata service lists them.

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "install/install_error.hpp"
#include "shared/record_fields.hpp"

namespace brask::install {

struct LatestVersion {
  std::string release;
  std::string snapshot;

  bool operator==(const LatestVersion&) const = default;
};

// One published version. Texts are kept as sent: `type` is not an enumeration and the times
// are not parsed.
struct VersionInfo {
  std::string id;
  std::string type;
  std::string url;  // of the version's version file
  std::string time;
  std::string release_time;
  std::string sha1;
  std::uint8_t compliance_level = 0;

  bool operator==(const VersionInfo&) const = default;
};

struct VersionManifest {
  LatestVersion latest;
  std::vector<VersionInfo> versions;  // in the service's order

  bool operator==(const VersionManifest&) const = default;
};

inline constexpr std::string_view kVersionManifestPath = "/mc/game/version_manifest_v2.json";

// GET the manifest from the version metadata service and read it; every key of the three
// records is required. Fails with `Network`.
std::expected<VersionManifest, InstallError> fetch_version_manifest(std::stop_token stop = {});

// The first entry of `id` in manifest order (exact comparison); `VersionMetadataNotfound` when
// there is none.
std::expected<VersionInfo, InstallError> find_version(const VersionManifest& manifest,
                                                      std::string_view id);

}  // namespace brask::install

namespace brask::shared {

template <>
struct Record<install::LatestVersion> {
  static constexpr std::string_view name = "LatestVersion";
  static auto fields(install::LatestVersion& v) {
    return std::tuple{field("release", v.release), field("snapshot", v.snapshot)};
  }
};

template <>
struct Record<install::VersionInfo> {
  static constexpr std::string_view name = "VersionInfo";
  static auto fields(install::VersionInfo& v) {
    return std::tuple{field("id", v.id),
                      field("type", v.type),
                      field("url", v.url),
                      field("time", v.time),
                      field("releaseTime", v.release_time),
                      field("sha1", v.sha1),
                      field("complianceLevel", v.compliance_level)};
  }
};

template <>
struct Record<install::VersionManifest> {
  static constexpr std::string_view name = "VersionManifest";
  static auto fields(install::VersionManifest& v) {
    return std::tuple{field("latest", v.latest), field("versions", v.versions)};
  }
};

}  // namespace brask::shared
