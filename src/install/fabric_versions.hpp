/*
 * Declares the records that mirror one entry of the Fabric metadata service's loader listing, and
 * the call that fetches that listing. Each struct is tied to its JSON keys by a `shared::Record`
 * specialisation further down. Its `fields` pairs every member, by reference, with the camel-case
 * key the service uses. `FabricLoaderArtifact` nests two artifact versions with the launcher
 * metadata, so a whole listing decodes as a vector of these in the service's order.
 */
#pragma once

// The Fabric loader versions for one game version, as the Fabric metadata service lists them.
// The records are written back to the interface with the service's keys.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "install/install_error.hpp"
#include "shared/json.hpp"
#include "shared/record_fields.hpp"

namespace brask::install {

// Used for both the loader and the intermediary of an entry; the defaulted `==` compares every
// member.
struct FabricArtifactVersion {
  std::optional<std::string> game_version;
  std::optional<std::string> separator;
  std::optional<std::int64_t> build;
  std::string maven;
  std::string version;
  bool stable = false;

  bool operator==(const FabricArtifactVersion&) const = default;
};

struct LauncherMetaLibrariesItems {
  std::optional<std::string> name;
  std::optional<std::string> url;

  bool operator==(const LauncherMetaLibrariesItems&) const = default;
};

// Library lists split by side; each member maps to the key of the same name.
struct LauncherMetaLibraries {
  std::vector<LauncherMetaLibrariesItems> client;
  std::vector<LauncherMetaLibrariesItems> common;
  std::vector<LauncherMetaLibrariesItems> server;

  bool operator==(const LauncherMetaLibraries&) const = default;
};

struct LauncherMeta {
  // Stays 0 until a decoded value replaces it.
  std::int64_t version = 0;
  LauncherMetaLibraries libraries;
  SortedJson main_class;  // a text or an object of texts: passed on untouched

  bool operator==(const LauncherMeta&) const = default;
};

// One element of the listing; its three members map to the keys `loader`, `intermediary` and
// `launcherMeta`.
struct FabricLoaderArtifact {
  FabricArtifactVersion loader;
  FabricArtifactVersion intermediary;
  LauncherMeta launcher_meta;

  bool operator==(const FabricLoaderArtifact&) const = default;
};

// The path below the Fabric metadata service that lists the loaders of a game version.
std::string fabric_versions_path(std::string_view mcversion);

// Every loader for `mcversion`, in the service's order; fails with `Network`.
std::expected<std::vector<FabricLoaderArtifact>, InstallError> fetch_fabric_versions(
    std::string_view mcversion, std::stop_token stop = {});

}  // namespace brask::install

namespace brask::shared {

// `name` is the record's type name. `fields` binds each member by reference, so the same tuple can
// serve decoding and writing back. For example, `game_version` goes under the key `gameVersion`.
template <>
struct Record<install::FabricArtifactVersion> {
  static constexpr std::string_view name = "FabricArtifactVersion";
  static auto fields(install::FabricArtifactVersion& v) {
    return std::tuple{field("gameVersion", v.game_version),
                      field("separator", v.separator),
                      field("build", v.build),
                      field("maven", v.maven),
                      field("version", v.version),
                      field("stable", v.stable)};
  }
};

template <>
struct Record<install::LauncherMetaLibrariesItems> {
  static constexpr std::string_view name = "LauncherMetaLibrariesItems";
  // Both library keys are optional members here, unlike the required `maven` and `version` of an
  // artifact.
  static auto fields(install::LauncherMetaLibrariesItems& v) {
    return std::tuple{field("name", v.name), field("url", v.url)};
  }
};

template <>
struct Record<install::LauncherMetaLibraries> {
  static constexpr std::string_view name = "LauncherMetaLibraries";
  static auto fields(install::LauncherMetaLibraries& v) {
    return std::tuple{field("client", v.client), field("common", v.common),
                      field("server", v.server)};
  }
};

template <>
struct Record<install::LauncherMeta> {
  static constexpr std::string_view name = "LauncherMeta";
  static auto fields(install::LauncherMeta& v) {
    return std::tuple{field("version", v.version), field("libraries", v.libraries),
                      field("mainClass", v.main_class)};
  }
};

// Keys at the top level of each listing element; the nested members go through the specialisations
// above.
template <>
struct Record<install::FabricLoaderArtifact> {
  static constexpr std::string_view name = "FabricLoaderArtifact";
  static auto fields(install::FabricLoaderArtifact& v) {
    return std::tuple{field("loader", v.loader), field("intermediary", v.intermediary),
                      field("launcherMeta", v.launcher_meta)};
  }
};

}  // namespace brask::shared
