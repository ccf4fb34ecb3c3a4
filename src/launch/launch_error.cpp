/*
 * Implements LaunchError's conversions and outputs. One table, kVariants, gives each Kind its
 * record name, its fixed display text or prefix, and whether it carries a payload. display and
 * to_record look the kind up there, except for AccountError, which defers to the wrapped account
 * error, and GameExitedEarly, whose record holds status and lines. Each from() maps another
 * component's error kind onto a Kind, keeping the text where it has meaning and otherwise falling
 * back to Other.
 */
#include "launch/launch_error.hpp"

#include "download/records.hpp"
#include "install/install_error.hpp"
#include "instance/error.hpp"
#include "java_runtime/error.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"
#include "version/version.hpp"

namespace brask::launch {
namespace {

using Kind = LaunchError::Kind;

// Each entry holds the record's kind name, the text display shows (or the prefix before the
// payload), and whether the record has a message. Example: InvalidVersionJson with "assets"
// displays "Bad Version JSON, missing: assets", while Io has empty text and so displays the bare
// payload.
constexpr auto kVariants = shared::error_variants<Kind>({
    {Kind::AnothorInstanceLaunching,
     {"AnothorInstanceLaunching", "Another instance is launching", false}},
    {Kind::Io, {"Io", "", true}},
    {Kind::VersionJsonParse, {"VersionJsonParse", "", true}},
    {Kind::InvalidVersionJson, {"InvalidVersionJson", "Bad Version JSON, missing: ", true}},
    {Kind::InvalidMinecraftVersion,
     {"InvalidMinecraftVersion", "Invalid Minecraft version", false}},
    {Kind::InvalidProfile, {"InvalidProfile", "Invalid Profile", false}},
    {Kind::InvalidInstance, {"InvalidInstance", "Instance broken: ", true}},
    {Kind::DecompressionFailed, {"DecompressionFailed", "", true}},
    {Kind::Network, {"Network", "", true}},
    {Kind::ChunkLengthMismatch, {"ChunkLengthMismatch", "Chunk length mismatch", false}},
    {Kind::TakeMinecraftStdoutFailed,
     {"TakeMinecraftStdoutFailed", "Unabled to take Minecraft stdout", false}},
    {Kind::NoSuitableJavaRuntime,
     {"NoSuitableJavaRuntime", "No suitable Java runtime found", false}},
    {Kind::AccountError, {"AccountError", "", true}},
    {Kind::Aborted, {"Aborted", "", true}},
    {Kind::ChecksumMissmatch, {"ChecksumMissmatch", "", true}},
    {Kind::Other, {"Other", "Unhandled Error", false}},
    {Kind::GameExitedEarly, {"GameExitedEarly", "The game exited before it started: ", true}},
});

// Indexed by Kind; the table has one entry for each of the seventeen kinds before kCount.
const shared::ErrorVariant& variant(Kind kind) { return kVariants[kind]; }

}  // namespace

LaunchError LaunchError::io(const std::error_code& ec) {
  // The payload is the system's text for the error code.
  return of(Kind::Io, shared::os_error_text(ec));
}

LaunchError LaunchError::from(const version::VersionError& error) {
  using V = version::VersionError::Kind;
  switch (error.kind) {
    case V::Io:
      return of(Kind::Io, error.text());
    case V::JsonParse:
      return of(Kind::VersionJsonParse, error.text());
    case V::BadVersionJson:
      // The version error's text is dropped, so the key stays empty; the tests expect
      // invalid_version_json("").
      return of(Kind::InvalidVersionJson);
    case V::InvalidMinecraftVersion:
      return of(Kind::InvalidMinecraftVersion);
    // kCount is no real kind, so it, like any value outside the switch, falls through to Other
    // after it.
    case V::kCount:
      break;
  }
  return of(Kind::Other);
}

LaunchError LaunchError::from(const download::DownloadError& error) {
  using D = download::DownloadError::Kind;
  switch (error.kind) {
    case D::Io:
      return of(Kind::Io, error.message);
    case D::ChecksumMissmatch:
      return of(Kind::ChecksumMissmatch, error.message);
    case D::Network:
      return of(Kind::Network, error.message);
    case D::UrlParse:
      // A URL that cannot be parsed becomes Other and loses its text.
      return of(Kind::Other);
    case D::ChunkLengthMismatch:
      return of(Kind::ChunkLengthMismatch);
    case D::Aborted:
      return of(Kind::Aborted, error.message);
    case D::kCount:
      break;
  }
  return of(Kind::Other);
}

LaunchError LaunchError::from(const install::InstallError& error) {
  using I = install::InstallError::Kind;
  switch (error.kind) {
    case I::Io:
      // An install error keeps its text in payload rather than message.
      return of(Kind::Io, error.payload);
    case I::Network:
      return of(Kind::Network, error.payload);
    case I::InstanceBroken:
      return of(Kind::InvalidInstance);
    case I::InvalidVersionJson:
      return of(Kind::InvalidVersionJson, error.payload);
    case I::JsonParse:
      return of(Kind::VersionJsonParse, error.payload);
    // Every other install kind, for example ChecksumMissmatch or InvalidAuthlibResponse, becomes
    // Other without text.
    default:
      return of(Kind::Other);
  }
}

LaunchError LaunchError::from(const instance::InstanceError& error) {
  using I = instance::InstanceError::Kind;
  switch (error.kind) {
    case I::Io:
      return of(Kind::Io, error.message);
    case I::InvalidInstanceConfig:
      // The instance error's own text is replaced by this fixed one.
      return of(Kind::InvalidInstance, "Invalid instance config");
    default:
      return of(Kind::Other);
  }
}

LaunchError LaunchError::from(const java_runtime::JavaRuntimeError& error) {
  using J = java_runtime::JavaRuntimeError::Kind;
  switch (error.kind) {
    case J::Io:
      return of(Kind::Io, error.message);
    case J::NoSuitableJavaRuntime:
      return of(Kind::NoSuitableJavaRuntime);
    default:
      return of(Kind::Other);
  }
}

LaunchError LaunchError::from(const account::AccountError& error) {
  // The account error is kept whole, while payload and lines stay empty.
  return {Kind::AccountError, {}, error, {}};
}

std::string_view LaunchError::kind_name() const { return variant(kind).name; }

std::string LaunchError::display() const {
  // Tests account too, so an AccountError built without one falls back to the table.
  if (kind == Kind::AccountError && account) return account->display();
  return variant(kind).display(payload);
}

Json LaunchError::to_record() const {
  if (kind == Kind::AccountError && account) {
    return shared::error_record(kind_name(), account->to_record());
  }
  if (kind == Kind::GameExitedEarly) {
    // The status, for example "exit code: 1", sits beside the last output lines instead of being a
    // plain message.
    return shared::error_record(kind_name(), Json{{"status", payload}, {"lines", lines}});
  }
  return variant(kind).record(payload);
}

}  // namespace brask::launch
