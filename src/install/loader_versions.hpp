#pragma once

// The loader versions of Fabric and Quilt for one game version, as each loader's metadata
// service lists them. The two services publish the same libraries and launcher records, each
// with its own key types, so those are declared once per loader (`FabricMeta`, `QuiltMeta`);
// the loader and artifact records differ in their keys and keep their own names. Everything is
// written back to the interface with the service's keys.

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

// What sets the Fabric metadata service's records apart.
struct FabricMeta {
  // The loader's versions and profiles lie below this path, by game version.
  static constexpr std::string_view kVersionsPath = "/v2/versions/loader/";
  // The service leaves out what a library does not have; the reply writes it as null.
  using LibraryText = std::optional<std::string>;
  using MetaVersion = std::int64_t;
  using MainClass = SortedJson;  // a text or an object of texts: passed on untouched
  static constexpr std::string_view kLibraryRecord = "LauncherMetaLibrariesItems";
  static constexpr std::string_view kLibrariesRecord = "LauncherMetaLibraries";
  static constexpr std::string_view kLauncherMetaRecord = "LauncherMeta";
};

struct QuiltMainClass {
  std::optional<std::string> client;
  std::optional<std::string> server;
  std::optional<std::string> server_launcher;

  bool operator==(const QuiltMainClass&) const = default;
};

// What sets the Quilt metadata service's records apart.
struct QuiltMeta {
  static constexpr std::string_view kVersionsPath = "/v3/versions/loader/";
  using LibraryText = std::string;
  using MetaVersion = std::uint32_t;
  using MainClass = QuiltMainClass;
  static constexpr std::string_view kLibraryRecord = "QuiltLibrary";
  static constexpr std::string_view kLibrariesRecord = "QuiltLibraries";
  static constexpr std::string_view kLauncherMetaRecord = "QuiltLauncherMeta";
};

template <class Loader>
struct LoaderLibrary {
  typename Loader::LibraryText name;
  typename Loader::LibraryText url;

  bool operator==(const LoaderLibrary&) const = default;
};

template <class Loader>
struct LoaderLibraries {
  std::vector<LoaderLibrary<Loader>> client;
  std::vector<LoaderLibrary<Loader>> common;
  std::vector<LoaderLibrary<Loader>> server;

  bool operator==(const LoaderLibraries&) const = default;
};

template <class Loader>
struct LoaderLauncherMeta {
  typename Loader::MetaVersion version{};
  LoaderLibraries<Loader> libraries;
  typename Loader::MainClass main_class;

  bool operator==(const LoaderLauncherMeta&) const = default;
};

struct FabricArtifactVersion {
  std::optional<std::string> game_version;
  std::optional<std::string> separator;
  std::optional<std::int64_t> build;
  std::string maven;
  std::string version;
  bool stable = false;

  bool operator==(const FabricArtifactVersion&) const = default;
};

struct FabricLoaderArtifact {
  FabricArtifactVersion loader;
  FabricArtifactVersion intermediary;
  LoaderLauncherMeta<FabricMeta> launcher_meta;

  bool operator==(const FabricLoaderArtifact&) const = default;
};

struct QuiltArtifactVersion {
  std::string separator;
  std::uint32_t build = 0;
  std::string maven;
  std::string version;

  bool operator==(const QuiltArtifactVersion&) const = default;
};

// The `hashed` and `intermediary` artifacts have the same two keys.
struct QuiltMavenArtifact {
  std::string maven;
  std::string version;

  bool operator==(const QuiltMavenArtifact&) const = default;
};

struct QuiltVersion {
  QuiltArtifactVersion loader;
  std::optional<QuiltMavenArtifact> hashed;
  std::optional<QuiltMavenArtifact> intermediary;
  LoaderLauncherMeta<QuiltMeta> launcher_meta;

  bool operator==(const QuiltVersion&) const = default;
};

// The path below a loader's metadata service that lists its loaders for a game version.
template <class Loader>
std::string loader_versions_path(std::string_view mcversion);

// Stable sort by the loader's version, descending, compared as plain bytes: no numeric reading,
// so 0.9.0 comes before 0.10.0 and 0.20.0-beta.1 before 0.20.0.
void sort_quilt_versions(std::vector<QuiltVersion>& versions);

// Every Fabric loader for `mcversion`, in the service's order; fails with `Network`.
std::expected<std::vector<FabricLoaderArtifact>, InstallError> fetch_fabric_versions(
    std::string_view mcversion, std::stop_token stop = {});

// Every Quilt loader for `mcversion`, sorted as above; fails with `Network`.
std::expected<std::vector<QuiltVersion>, InstallError> fetch_quilt_versions(
    std::string_view mcversion, std::stop_token stop = {});

}  // namespace brask::install

namespace brask::shared {

template <class Loader>
struct Record<install::LoaderLibrary<Loader>> {
  static constexpr std::string_view name = Loader::kLibraryRecord;
  static auto fields(install::LoaderLibrary<Loader>& v) {
    return std::tuple{field("name", v.name), field("url", v.url)};
  }
};

template <class Loader>
struct Record<install::LoaderLibraries<Loader>> {
  static constexpr std::string_view name = Loader::kLibrariesRecord;
  static auto fields(install::LoaderLibraries<Loader>& v) {
    return std::tuple{field("client", v.client), field("common", v.common),
                      field("server", v.server)};
  }
};

template <class Loader>
struct Record<install::LoaderLauncherMeta<Loader>> {
  static constexpr std::string_view name = Loader::kLauncherMetaRecord;
  static auto fields(install::LoaderLauncherMeta<Loader>& v) {
    return std::tuple{field("version", v.version), field("libraries", v.libraries),
                      field("mainClass", v.main_class)};
  }
};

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
struct Record<install::FabricLoaderArtifact> {
  static constexpr std::string_view name = "FabricLoaderArtifact";
  static auto fields(install::FabricLoaderArtifact& v) {
    return std::tuple{field("loader", v.loader), field("intermediary", v.intermediary),
                      field("launcherMeta", v.launcher_meta)};
  }
};

template <>
struct Record<install::QuiltArtifactVersion> {
  static constexpr std::string_view name = "QuiltArtifactVersion";
  static auto fields(install::QuiltArtifactVersion& v) {
    return std::tuple{field("separator", v.separator), field("build", v.build),
                      field("maven", v.maven), field("version", v.version)};
  }
};

template <>
struct Record<install::QuiltMavenArtifact> {
  static constexpr std::string_view name = "QuiltVersionHashed";
  static auto fields(install::QuiltMavenArtifact& v) {
    return std::tuple{field("maven", v.maven), field("version", v.version)};
  }
};

template <>
struct Record<install::QuiltMainClass> {
  static constexpr std::string_view name = "QuiltMainClass";
  static auto fields(install::QuiltMainClass& v) {
    return std::tuple{field("client", v.client), field("server", v.server),
                      field("serverLauncher", v.server_launcher)};
  }
};

template <>
struct Record<install::QuiltVersion> {
  static constexpr std::string_view name = "QuiltVersion";
  static auto fields(install::QuiltVersion& v) {
    return std::tuple{field("loader", v.loader), field("hashed", v.hashed),
                      field("intermediary", v.intermediary),
                      field("launcherMeta", v.launcher_meta)};
  }
};

}  // namespace brask::shared
