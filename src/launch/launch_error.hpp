#pragma once

// The one error of the launch component: every step of a launch fails with it, the launch
// command answers with its record, and the errors of the components a launch uses convert into
// it.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "account/error.hpp"
#include "shared/json.hpp"

namespace brask::download {
struct DownloadError;
}
namespace brask::install {
struct InstallError;
}
namespace brask::instance {
struct InstanceError;
}
namespace brask::java_runtime {
struct JavaRuntimeError;
}
namespace brask::version {
struct VersionError;
}

namespace brask::launch {

struct LaunchError {
  // The names are the record's "kind", spelt as the interface knows them.
  enum class Kind {
    AnothorInstanceLaunching,
    Io,
    VersionJsonParse,
    InvalidVersionJson,
    InvalidMinecraftVersion,
    InvalidProfile,
    InvalidInstance,
    DecompressionFailed,
    Network,
    ChunkLengthMismatch,
    TakeMinecraftStdoutFailed,
    NoSuitableJavaRuntime,
    AccountError,
    Aborted,
    ChecksumMissmatch,
    Other,
    // The game ended before it printed its LWJGL version: the payload is how it ended ("exit
    // code: 1", "signal: 9 (SIGKILL)"), `lines` its last lines of output.
    GameExitedEarly,
    kCount,
  };
  Kind kind = Kind::Other;
  // The payload as text: the wrapped error's text, the missing key of `InvalidVersionJson`, the
  // text of `InvalidInstance` and `ChecksumMissmatch`. Empty for the variants without payload
  // and for `AccountError`, which carries the account error itself.
  std::string payload;
  std::optional<account::AccountError> account;
  std::vector<std::string> lines;  // `GameExitedEarly`

  static LaunchError of(Kind kind, std::string payload = {}) {
    return {kind, std::move(payload), std::nullopt, {}};
  }
  static LaunchError game_exited_early(std::string status, std::vector<std::string> lines) {
    return {Kind::GameExitedEarly, std::move(status), std::nullopt, std::move(lines)};
  }
  static LaunchError io(const std::error_code& ec);
  static LaunchError io(std::string text) { return of(Kind::Io, std::move(text)); }
  static LaunchError invalid_version_json(std::string key) {
    return of(Kind::InvalidVersionJson, std::move(key));
  }
  static LaunchError decompression_failed(std::string text) {
    return of(Kind::DecompressionFailed, std::move(text));
  }

  // The conversions of the errors of the components a launch uses. The version model: Io, JSON
  // reading and the two invalid-version variants keep their meaning. The downloader: UrlParse
  // becomes `Other`, the rest keep their variant and text. An install error keeps `Io`,
  // `Network`, `InvalidVersionJson` (with its key), `JsonParse` (as `VersionJsonParse`) and
  // `InstanceBroken` (as `InvalidInstance`); every other becomes `Other`. An instance without
  // loader version is `InvalidInstance` "Invalid instance config". A Java choice keeps `Io` and
  // `NoSuitableJavaRuntime`; every other becomes `Other`. An account error is wrapped whole.
  static LaunchError from(const version::VersionError& error);
  static LaunchError from(const download::DownloadError& error);
  static LaunchError from(const install::InstallError& error);
  static LaunchError from(const instance::InstanceError& error);
  static LaunchError from(const java_runtime::JavaRuntimeError& error);
  static LaunchError from(const account::AccountError& error);

  std::string_view kind_name() const;
  // The text log lines show: the wrapped error's own text, "Bad Version JSON, missing: <key>",
  // "Instance broken: <text>", or the fixed text of a variant without payload.
  std::string display() const;
  // {"kind"} for a variant without payload, otherwise {"kind", "message"} with the bare payload;
  // `AccountError` carries the account error's own record as its "message", `GameExitedEarly`
  // {"status", "lines"}.
  Json to_record() const;

  bool operator==(const LaunchError&) const = default;
};

}  // namespace brask::launch
