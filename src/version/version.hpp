#pragma once

// The game's version JSON file (`versions/<id>/<id>.json`) as a record, its reader and writer,
// and the error of the whole version model.

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "shared/json.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::version {

struct Arguments {
  // Each element is a plain text or a rule-guarded object (see rules.hpp).
  std::optional<std::vector<SortedJson>> game;
  std::optional<std::vector<SortedJson>> jvm;

  bool operator==(const Arguments&) const = default;
};

// A `sha1` member in the file is not part of the record: it is dropped on writing.
struct AssetIndex {
  std::uint64_t size = 0;
  std::string url;
  std::string id;
  std::uint64_t total_size = 0;
  // The index document's SHA-1, when the version names it: a copy on disk is checked with it.
  std::optional<std::string> sha1;

  bool operator==(const AssetIndex&) const = default;
};

struct Download {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;

  bool operator==(const Download&) const = default;
};

struct JavaVersion {
  std::string component;
  std::int32_t major_version = 0;

  bool operator==(const JavaVersion&) const = default;
};

struct LoggingFileDownload {
  std::string id;
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;

  bool operator==(const LoggingFileDownload&) const = default;
};

struct Logging {
  LoggingFileDownload file;
  std::string argument;
  std::string type;

  bool operator==(const Logging&) const = default;
};

// The `artifact` member of a library entry's `downloads`.
struct LibraryDownloadInfo {
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
  std::string url;
  std::string path;

  bool operator==(const LibraryDownloadInfo&) const = default;
};

// A whole number of a version file that some installers write with a zero fraction: the old
// Forge installers wrote "minimumLauncherVersion": 14.0. Such a number reads as the whole
// number; any other fraction fails as an i32 does. It is written back whole.
struct WholeInt32 {
  std::int32_t value = 0;
  bool operator==(const WholeInt32&) const = default;
  friend bool operator==(const WholeInt32& a, std::int32_t b) { return a.value == b; }
};

// One version file. Every member but `id` may be missing; unknown keys are ignored. The maps
// keep one entry per key (a repeated key: the later one); they are written in key order.
struct Version {
  std::string id;
  std::optional<std::string> time;
  std::optional<std::string> type;
  std::optional<std::string> release_time;
  std::optional<std::string> inherits_from;
  std::optional<WholeInt32> minimum_launcher_version;
  std::optional<std::string> minecraft_arguments;
  std::optional<Arguments> arguments;
  std::optional<std::string> main_class;
  std::optional<std::vector<SortedJson>> libraries;
  std::optional<std::string> jar;
  std::optional<AssetIndex> asset_index;
  std::optional<std::string> assets;
  std::optional<std::map<std::string, Download>> downloads;
  std::optional<std::string> client;
  std::optional<std::string> server;
  std::optional<std::map<std::string, Logging>> logging;
  std::optional<JavaVersion> java_version;
  std::optional<std::string> client_version;

  bool operator==(const Version&) const = default;
};

// The error of every operation of the version model.
struct VersionError {
  enum class Kind { Io, JsonParse, BadVersionJson, InvalidMinecraftVersion, kCount };

  Kind kind = Kind::BadVersionJson;
  std::string detail;  // Io: the I/O error's text; JsonParse: the reader's text

  static VersionError io(const std::error_code& ec);
  static VersionError io(std::string text);
  static VersionError json_parse(const shared::JsonError& error);
  static VersionError bad_version_json() { return {Kind::BadVersionJson, {}}; }

  // The variant's name ("JsonParse").
  std::string_view kind_name() const;
  // What the user reads: the wrapped error's text, "Bad Version JSON" or
  // "Invalid Minecraft version".
  std::string text() const;
  // The error record {"kind": ..., "message": ...}; the variants without payload send "kind"
  // alone.
  Json to_record() const;

  bool operator==(const VersionError&) const = default;
};

// Reads the text of a version file.
std::expected<Version, VersionError> parse_version_json(std::string_view text);

// The same reading on the raw bytes of a file (or of a reply body), with the reader's error.
// `fetch_version_json` of the downloads is this on the reply's body.
std::expected<Version, shared::JsonError> deserialize_version(std::string_view bytes);

// The file's text: all 19 keys in their order (absent ones as null), two-space indent, no line
// break at the end. Generic values are written with their object keys sorted.
std::string write_version_json(const Version& version);

}  // namespace brask::version

// The keys of the version file's records, in the file's spelling.
namespace brask::shared {

template <>
struct JsonRead<version::WholeInt32> {
  static std::expected<version::WholeInt32, JsonError> read(const JsonNode& node) {
    if (node.kind() == JsonNode::Kind::Float) {
      double number = node.float_value();
      if (std::trunc(number) == number && number >= std::numeric_limits<std::int32_t>::min() &&
          number <= std::numeric_limits<std::int32_t>::max()) {
        return version::WholeInt32{static_cast<std::int32_t>(number)};
      }
    }
    auto whole = JsonRead<std::int32_t>::read(node);
    if (!whole) return std::unexpected(std::move(whole.error()));
    return version::WholeInt32{*whole};
  }
};

template <>
struct JsonWrite<version::WholeInt32> {
  static Json write(const version::WholeInt32& number) { return number.value; }
};

template <>
struct Record<version::Arguments> {
  static constexpr std::string_view name = "Arguments";
  static auto fields(version::Arguments& v) {
    return std::tuple{field("game", v.game), field("jvm", v.jvm)};
  }
};

template <>
struct Record<version::AssetIndex> {
  static constexpr std::string_view name = "AssetIndex";
  static auto fields(version::AssetIndex& v) {
    return std::tuple{field("size", v.size), field("url", v.url), field("id", v.id),
                      field("totalSize", v.total_size), field("sha1", v.sha1)};
  }
};

template <>
struct Record<version::Download> {
  static constexpr std::string_view name = "Download";
  static auto fields(version::Download& v) {
    return std::tuple{field("sha1", v.sha1), field("size", v.size), field("url", v.url)};
  }
};

template <>
struct Record<version::JavaVersion> {
  static constexpr std::string_view name = "JavaVersion";
  static auto fields(version::JavaVersion& v) {
    return std::tuple{field("component", v.component), field("majorVersion", v.major_version)};
  }
};

template <>
struct Record<version::LoggingFileDownload> {
  static constexpr std::string_view name = "LoggingFileDownload";
  static auto fields(version::LoggingFileDownload& v) {
    return std::tuple{field("id", v.id), field("sha1", v.sha1), field("size", v.size),
                      field("url", v.url)};
  }
};

template <>
struct Record<version::Logging> {
  static constexpr std::string_view name = "Logging";
  static auto fields(version::Logging& v) {
    return std::tuple{field("file", v.file), field("argument", v.argument), field("type", v.type)};
  }
};

template <>
struct Record<version::LibraryDownloadInfo> {
  static constexpr std::string_view name = "LibraryDownloadInfo";
  static auto fields(version::LibraryDownloadInfo& v) {
    return std::tuple{field("sha1", v.sha1), field("size", v.size), field("url", v.url),
                      field("path", v.path)};
  }
};

template <>
struct Record<version::Version> {
  static constexpr std::string_view name = "Version";
  static auto fields(version::Version& v) {
    return std::tuple{
        field("id", v.id),
        field("time", v.time),
        field("type", v.type),
        field("releaseTime", v.release_time),
        field("inheritsFrom", v.inherits_from),
        field("minimumLauncherVersion", v.minimum_launcher_version),
        field("minecraftArguments", v.minecraft_arguments),
        field("arguments", v.arguments),
        field("mainClass", v.main_class),
        field("libraries", v.libraries),
        field("jar", v.jar),
        field("assetIndex", v.asset_index),
        field("assets", v.assets),
        field("downloads", v.downloads),
        field("client", v.client),
        field("server", v.server),
        field("logging", v.logging),
        field("javaVersion", v.java_version),
        field("clientVersion", v.client_version),
    };
  }
};

}  // namespace brask::shared
