#pragma once

// The one error of the install component: the version lists, the install task and every step
// it runs fail with it, and the install commands answer with its record.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/json.hpp"

namespace brask::download {
struct DownloadError;
}
namespace brask::version {
struct VersionError;
}

namespace brask::install {

struct InstallError {
  // The names are the record's "kind".
  enum class Kind {
    AlreadyInstalling,
    Io,
    InvalidInstanceConfig,
    Network,
    InstanceBroken,
    Zip,
    NoAvailableForgeVersion,
    InvalidForgeVersion,
    ForgeInstallerFailed,
    NeoforgeInstallerFailed,
    InvalidVersionJson,
    VersionMetadataNotfound,
    JsonParse,
    ResolveVersionJsonFailed,
    ChecksumMissmatch,
    UrlParse,
    NoSupportedJavaRuntime,
    InvalidAuthlibResponse,
    ChunkLengthMismatch,
    Aborted,
    kCount,
  };
  Kind kind = Kind::Io;
  // The payload as text: the wrapped error's text, the missing key of `InvalidVersionJson`, the
  // text of `ChecksumMissmatch`. Empty for the variants without payload.
  std::string payload;

  static InstallError of(Kind kind, std::string payload = {}) { return {kind, std::move(payload)}; }
  // A failure to read, write or make `path`: "<path>: <the system's text>", so that a full disk
  // or a folder that may not be written tells which file it is about.
  static InstallError io(const std::error_code& ec, const std::filesystem::path& path);
  static InstallError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static InstallError json_parse(std::string text) { return {Kind::JsonParse, std::move(text)}; }
  // The key whose absence makes a version file unusable ("client", "assetIndex").
  static InstallError invalid_version_json(std::string key) {
    return {Kind::InvalidVersionJson, std::move(key)};
  }
  // The batch downloader's errors map one to one onto the variants of the same names.
  static InstallError from(const download::DownloadError& error);
  // A version file that cannot be read or resolved.
  static InstallError resolve_failed(const version::VersionError& error);

  std::string_view kind_name() const;
  // The text log lines show: the payload's own text, "Invalid version.json, missing <key>", or
  // the fixed text of a variant without payload.
  std::string display() const;
  // {"kind": ...} for a variant without payload, otherwise {"kind": ..., "message": <payload>}.
  Json to_record() const;

  bool operator==(const InstallError&) const = default;
};

}  // namespace brask::install
