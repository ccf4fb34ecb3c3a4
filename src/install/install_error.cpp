/*
 * Builds the install component's errors and turns each into a kind name, a display text and a JSON
 * record. An InstallError keeps only a Kind and a payload string. The factories fill the payload
 * from a system error code, a downloader error or a version error. Every read-out goes through one
 * static table that maps the Kind to its name, its fixed text and whether it shows the payload.
 */
#include "install/install_error.hpp"

#include <fmt/format.h>

#include "download/records.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"
#include "version/version.hpp"

namespace brask::install {
namespace {

// Looks the Kind up in a table built once, on the first call; the table lists every Kind except
// kCount, and each entry's name becomes the record's "kind".
const shared::ErrorVariant& variant(InstallError::Kind kind) {
  using Kind = InstallError::Kind;
  // Each entry gives the name, the fixed text and whether the payload is used. A payload variant
  // with empty text displays the payload alone, while InvalidVersionJson's text is a prefix, so
  // the key "client" displays as "Invalid version.json, missing client".
  static constexpr auto kVariants = shared::error_variants<Kind>({
      {Kind::AlreadyInstalling, {"AlreadyInstalling", "Another instance is installing", false}},
      {Kind::Io, {"Io", "", true}},
      {Kind::InvalidInstanceConfig, {"InvalidInstanceConfig", "Invalid instance config", false}},
      {Kind::Network, {"Network", "", true}},
      {Kind::InstanceBroken, {"InstanceBroken", "Bad instance.toml file", false}},
      {Kind::Zip, {"Zip", "", true}},
      {Kind::NoAvailableForgeVersion,
       {"NoAvailableForgeVersion", "No available forge version", false}},
      {Kind::InvalidForgeVersion,
       {"InvalidForgeVersion", "Could not understand forge version", false}},
      {Kind::ForgeInstallerFailed,
       {"ForgeInstallerFailed", "Failed to run forge installer", false}},
      {Kind::NeoforgeInstallerFailed,
       {"NeoforgeInstallerFailed", "Failed to run neoforge installer", false}},
      {Kind::InvalidVersionJson, {"InvalidVersionJson", "Invalid version.json, missing ", true}},
      {Kind::VersionMetadataNotfound,
       {"VersionMetadataNotfound", "Version metadata not found in version manifest", false}},
      {Kind::JsonParse, {"JsonParse", "", true}},
      {Kind::ResolveVersionJsonFailed, {"ResolveVersionJsonFailed", "", true}},
      {Kind::ChecksumMissmatch, {"ChecksumMissmatch", "", true}},
      {Kind::UrlParse, {"UrlParse", "", true}},
      {Kind::NoSupportedJavaRuntime,
       {"NoSupportedJavaRuntime", "No supported java runtime", false}},
      {Kind::InvalidAuthlibResponse,
       {"InvalidAuthlibResponse", "Invalid authlib version response", false}},
      {Kind::ChunkLengthMismatch, {"ChunkLengthMismatch", "Chunk length mismatch", false}},
      {Kind::Aborted, {"Aborted", "", true}},
  });
  return kVariants[kind];
}

}  // namespace

InstallError InstallError::io(const std::error_code& ec, const std::filesystem::path& path) {
  // For example, a permission error on a version file gives "/data/versions/1.20.1/1.20.1.json:
  // Permission denied (os error 13)".
  return {Kind::Io, fmt::format("{}: {}", path.string(), shared::os_error_text(ec))};
}

InstallError InstallError::from(const download::DownloadError& error) {
  using D = download::DownloadError::Kind;
  switch (error.kind) {
    case D::Io:
      return {Kind::Io, error.message};
    case D::ChecksumMissmatch:
      return {Kind::ChecksumMissmatch, error.message};
    case D::Network:
      return {Kind::Network, error.message};
    case D::UrlParse:
      return {Kind::UrlParse, error.message};
    case D::ChunkLengthMismatch:
      // The downloader's text is dropped because this variant carries no payload; it displays the
      // fixed "Chunk length mismatch" and its record holds only "kind".
      return {Kind::ChunkLengthMismatch, {}};
    case D::Aborted:
      return {Kind::Aborted, error.message};
    case D::kCount:
      break;
  }
  // kCount, or any value outside the enum, ends up here and is reported as Io with the
  // downloader's text.
  return {Kind::Io, error.message};
}

InstallError InstallError::resolve_failed(const version::VersionError& error) {
  return {Kind::ResolveVersionJsonFailed, error.text()};
}

std::string_view InstallError::kind_name() const { return variant(kind).name; }

std::string InstallError::display() const { return variant(kind).display(payload); }

Json InstallError::to_record() const { return variant(kind).record(payload); }

}  // namespace brask::install
