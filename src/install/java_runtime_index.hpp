#pragma once

// The two documents of the game's Java-runtime service: the runtime index (per platform and
// Java component, the runtimes on offer) and a runtime's file manifest (every file, folder and
// link of one runtime). Both are read strictly: every listed key is required ("lzma" aside),
// a repeated listed key fails, unknown keys are skipped, and a record with fixed keys may also
// come as an array of its values.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "shared/record_fields.hpp"
#include "shared/strict_json.hpp"

namespace brask::install::java {

struct Availability {
  std::uint64_t group = 0;
  std::uint64_t progress = 0;
};

struct ManifestDownloadInfo {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
};

// The runtime's own version, not the game's.
struct Version {
  std::string name;
  std::string released;  // as the service writes it
};

struct JavaRuntimeInfo {
  Availability availability;
  ManifestDownloadInfo manifest;
  Version version;
};

// Java component name ("jre-legacy", ...) to its runtimes, in the service's order.
using PlatformRuntimes = std::map<std::string, std::vector<JavaRuntimeInfo>>;

// The runtime index; each member is the platform key of the same name.
struct MojangJavaVersionList {
  PlatformRuntimes gamecore;
  PlatformRuntimes linux_x64;  // the key "linux"
  PlatformRuntimes linux_i386;
  PlatformRuntimes mac_os;
  PlatformRuntimes mac_os_arm64;
  PlatformRuntimes windows_arm64;
  PlatformRuntimes windows_x64;
  PlatformRuntimes windows_x86;
};

// One stored form of a runtime file.
struct JavaFileRaw {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
};
struct JavaFileLZMA : JavaFileRaw {};

struct JavaFileDownloads {
  std::optional<JavaFileLZMA> lzma;
  JavaFileRaw raw;
};

// One entry of a file manifest, chosen by its "type": "file", "directory" or "link".
struct JavaFile {
  JavaFileDownloads downloads;
  bool executable = false;
};
struct JavaDirectory {};
struct JavaLink {
  std::string target;  // as the service writes it
};
using JavaFileInfo = std::variant<JavaFile, JavaDirectory, JavaLink>;

struct Manifest {
  // Path relative to the runtime's folder ("/"-separated) to its entry; a path named twice
  // keeps the later entry.
  std::map<std::string, JavaFileInfo> files;
};

// The whole body of an index or a manifest reply; nothing but white space may follow the value.
std::expected<MojangJavaVersionList, shared::JsonError> read_java_runtime_index(
    std::string_view bytes);
std::expected<Manifest, shared::JsonError> read_java_manifest(std::string_view bytes);

}  // namespace brask::install::java

namespace brask::shared {

template <>
struct Record<install::java::Availability> {
  static constexpr std::string_view name = "Availability";
  static auto fields(install::java::Availability& v) {
    return std::tuple{field("group", v.group), field("progress", v.progress)};
  }
};

template <>
struct Record<install::java::ManifestDownloadInfo> {
  static constexpr std::string_view name = "ManifestDownloadInfo";
  static auto fields(install::java::ManifestDownloadInfo& v) {
    return std::tuple{field("sha1", v.sha1), field("size", v.size), field("url", v.url)};
  }
};

template <>
struct Record<install::java::Version> {
  static constexpr std::string_view name = "Version";
  static auto fields(install::java::Version& v) {
    return std::tuple{field("name", v.name), field("released", v.released)};
  }
};

template <>
struct Record<install::java::JavaRuntimeInfo> {
  static constexpr std::string_view name = "JavaRuntimeInfo";
  static auto fields(install::java::JavaRuntimeInfo& v) {
    return std::tuple{field("availability", v.availability), field("manifest", v.manifest),
                      field("version", v.version)};
  }
};

template <>
struct Record<install::java::MojangJavaVersionList> {
  static constexpr std::string_view name = "MojangJavaVersionList";
  static auto fields(install::java::MojangJavaVersionList& v) {
    return std::tuple{
        field("gamecore", v.gamecore),         field("linux", v.linux_x64),
        field("linux-i386", v.linux_i386),     field("mac-os", v.mac_os),
        field("mac-os-arm64", v.mac_os_arm64), field("windows-arm64", v.windows_arm64),
        field("windows-x64", v.windows_x64),   field("windows-x86", v.windows_x86)};
  }
};

template <>
struct Record<install::java::JavaFileRaw> {
  static constexpr std::string_view name = "JavaFileRaw";
  static auto fields(install::java::JavaFileRaw& v) {
    return std::tuple{field("sha1", v.sha1), field("size", v.size), field("url", v.url)};
  }
};

template <>
struct Record<install::java::JavaFileLZMA> {
  static constexpr std::string_view name = "JavaFileLZMA";
  static auto fields(install::java::JavaFileLZMA& v) {
    return Record<install::java::JavaFileRaw>::fields(v);
  }
};

template <>
struct Record<install::java::JavaFileDownloads> {
  static constexpr std::string_view name = "JavaFileDownloads";
  static auto fields(install::java::JavaFileDownloads& v) {
    return std::tuple{field("lzma", v.lzma), field("raw", v.raw)};
  }
};

template <>
struct Record<install::java::Manifest> {
  static constexpr std::string_view name = "Manifest";
  static auto fields(install::java::Manifest& v) { return std::tuple{field("files", v.files)}; }
};

// The entry's "type" may stand anywhere among its keys; the variant's own keys are read from
// the same object, "type" being an unknown key to them.
template <>
struct JsonRead<install::java::JavaFileInfo> {
  static std::expected<install::java::JavaFileInfo, JsonError> read(const JsonNode& node);
};

}  // namespace brask::shared
