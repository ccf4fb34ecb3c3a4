#pragma once

// The Quilt loader versions for one game version, as the Quilt metadata service lists them,
// newest loader first. The records are written back to the interface with the service's keys.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "install/install_error.hpp"
#include "shared/record_fields.hpp"

namespace brask::install {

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
using QuiltVersionHashed = QuiltMavenArtifact;
using QuiltVersionIntermediary = QuiltMavenArtifact;

struct QuiltLibrary {
  std::string name;
  std::string url;

  bool operator==(const QuiltLibrary&) const = default;
};

struct QuiltLibraries {
  std::vector<QuiltLibrary> client;
  std::vector<QuiltLibrary> common;
  std::vector<QuiltLibrary> server;

  bool operator==(const QuiltLibraries&) const = default;
};

struct QuiltMainClass {
  std::optional<std::string> client;
  std::optional<std::string> server;
  std::optional<std::string> server_launcher;

  bool operator==(const QuiltMainClass&) const = default;
};

struct QuiltLauncherMeta {
  std::uint32_t version = 0;
  QuiltLibraries libraries;
  QuiltMainClass main_class;

  bool operator==(const QuiltLauncherMeta&) const = default;
};

struct QuiltVersion {
  QuiltArtifactVersion loader;
  std::optional<QuiltVersionHashed> hashed;
  std::optional<QuiltVersionIntermediary> intermediary;
  QuiltLauncherMeta launcher_meta;

  bool operator==(const QuiltVersion&) const = default;
};

// The path below the Quilt metadata service that lists the loaders of a game version.
std::string quilt_versions_path(std::string_view mcversion);

// Stable sort by the loader's version, descending, compared as plain bytes: no numeric reading,
// so 0.9.0 comes before 0.10.0 and 0.20.0-beta.1 before 0.20.0.
void sort_quilt_versions(std::vector<QuiltVersion>& versions);

// Every loader for `mcversion`, sorted as above; fails with `Network`.
std::expected<std::vector<QuiltVersion>, InstallError> fetch_quilt_versions(
    std::string_view mcversion, std::stop_token stop = {});

}  // namespace brask::install

namespace brask::shared {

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
struct Record<install::QuiltLibrary> {
  static constexpr std::string_view name = "QuiltLibrary";
  static auto fields(install::QuiltLibrary& v) {
    return std::tuple{field("name", v.name), field("url", v.url)};
  }
};

template <>
struct Record<install::QuiltLibraries> {
  static constexpr std::string_view name = "QuiltLibraries";
  static auto fields(install::QuiltLibraries& v) {
    return std::tuple{field("client", v.client), field("common", v.common),
                      field("server", v.server)};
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
struct Record<install::QuiltLauncherMeta> {
  static constexpr std::string_view name = "QuiltLauncherMeta";
  static auto fields(install::QuiltLauncherMeta& v) {
    return std::tuple{field("version", v.version), field("libraries", v.libraries),
                      field("mainClass", v.main_class)};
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
