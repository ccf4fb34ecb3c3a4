#include "install/install_error.hpp"

#include <array>

#include "download/records.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"
#include "version/version.hpp"

namespace brask::install {
namespace {

constexpr std::array<shared::ErrorVariant, 20> kVariants = {{
    {"AlreadyInstalling", "Another instance is installing", false},
    {"Io", "", true},
    {"InvalidInstanceConfig", "Invalid instance config", false},
    {"Network", "", true},
    {"InstanceBroken", "Bad instance.toml file", false},
    {"Zip", "", true},
    {"NoAvailableForgeVersion", "No available forge version", false},
    {"InvalidForgeVersion", "Could not understand forge version", false},
    {"ForgeInstallerFailed", "Failed to run forge installer", false},
    {"NeoforgeInstallerFailed", "Failed to run neoforge installer", false},
    {"InvalidVersionJson", "Invalid version.json, missing ", true},
    {"VersionMetadataNotfound", "Version metadata not found in version manifest", false},
    {"JsonParse", "", true},
    {"ResolveVersionJsonFailed", "", true},
    {"ChecksumMissmatch", "", true},
    {"UrlParse", "", true},
    {"NoSupportedJavaRuntime", "No supported java runtime", false},
    {"InvalidAuthlibResponse", "Invalid authlib version response", false},
    {"ChunkLengthMismatch", "Chunk length mismatch", false},
    {"Aborted", "", true},
}};

const shared::ErrorVariant& variant(InstallError::Kind kind) {
  return kVariants[static_cast<size_t>(kind)];
}

}  // namespace

InstallError InstallError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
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
      return {Kind::ChunkLengthMismatch, {}};
    case D::Aborted:
      return {Kind::Aborted, error.message};
  }
  return {Kind::Io, error.message};
}

InstallError InstallError::resolve_failed(const version::VersionError& error) {
  return {Kind::ResolveVersionJsonFailed, error.text()};
}

std::string_view InstallError::kind_name() const { return variant(kind).name; }

std::string InstallError::display() const { return variant(kind).display(payload); }

Json InstallError::to_record() const { return variant(kind).record(payload); }

}  // namespace brask::install
