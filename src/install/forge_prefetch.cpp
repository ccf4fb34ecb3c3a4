// The Forge library prefetch: the installer's own version file read from the jar, its
// libraries resolved and handed to the downloader before the installer runs.
#include <optional>

#include "download/batch.hpp"
#include "install/forge.hpp"
#include "install/game_files.hpp"
#include "version/libraries.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;

// A version file is some tens of kilobytes; one claiming more is not read.
constexpr std::uint64_t kMaxVersionFile = 16 << 20;

}  // namespace

std::vector<version::ResolvedLibrary> forge_prefetch_libraries(
    const shared::ZipArchive& installer) {
  auto index = installer.find("version.json");
  if (!index) return {};
  auto text = installer.read(*index, kMaxVersionFile);
  if (!text) return {};
  auto version = version::deserialize_version(*text);
  if (!version || !version->libraries) return {};
  auto libraries = version::resolve_libraries(*version->libraries, game_resolve_options());
  if (!libraries) return {};
  // Libraries without an address are the installer's to write.
  std::erase_if(*libraries,
                [](const version::ResolvedLibrary& library) { return library.url.empty(); });
  return std::move(*libraries);
}

std::expected<void, InstallError> prefetch_forge_libraries(const fs::path& installer,
                                                           const fs::path& data_root,
                                                           InstallProgress& progress,
                                                           std::stop_token stop) {
  auto archive = shared::ZipArchive::open_file(installer);
  if (!archive) return {};
  auto libraries = forge_prefetch_libraries(*archive);
  if (libraries.empty()) return {};
  auto tasks = library_download_tasks(game_directories(data_root), libraries);
  if (!tasks) return {};
  download::DownloadState state;
  progress.set_mod_loader(ModLoaderProgress::prefetch_dependencies(state));
  auto done = download::download_files(std::move(*tasks), installer_download_config(), state,
                                       std::move(stop));
  // A failure of the network is left to the installer, which fetches what it lacks itself. One
  // of the disk (no space left, a folder that may not be written) would fail the installer as
  // well, twice and without a word of why: it ends the install here, naming its file.
  if (!done && done.error().kind == download::DownloadError::Kind::Io) {
    return std::unexpected(InstallError::from(done.error()));
  }
  return {};
}

}  // namespace brask::install
