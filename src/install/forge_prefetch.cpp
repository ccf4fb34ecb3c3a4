// The Forge library prefetch: the installer's own version file read from the jar, its
// libraries resolved and handed to the downloader before the installer runs.
#include <zip.h>

#include <memory>
#include <optional>

#include "download/batch.hpp"
#include "install/forge.hpp"
#include "install/game_files.hpp"
#include "version/libraries.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;

// A version file is some tens of kilobytes; one claiming more is not read.
constexpr zip_uint64_t kMaxVersionFile = 16 << 20;

// The whole entry at the archive's root named `name`; nothing when the file is no archive,
// the entry is missing, larger than `cap` or does not inflate to the size it claims.
std::optional<std::string> read_entry(const fs::path& archive, const char* name, zip_uint64_t cap) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error),
                                                     &zip_discard);
  if (!zip) return std::nullopt;
  zip_int64_t index = zip_name_locate(zip.get(), name, 0);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (index < 0 || zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      !(stat.valid & ZIP_STAT_SIZE) || stat.size > cap) {
    return std::nullopt;
  }
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
      zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(index), 0), &zip_fclose);
  if (!file) return std::nullopt;
  // One byte more than claimed is asked for, so an entry that inflates further is refused.
  std::string bytes(stat.size + 1, '\0');
  zip_uint64_t got = 0;
  while (got < bytes.size()) {
    zip_int64_t n = zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<zip_uint64_t>(n);
  }
  if (got != stat.size) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace

void prefetch_forge_libraries(const fs::path& installer, const fs::path& data_root,
                              InstallProgress& progress, std::stop_token stop) {
  auto text = read_entry(installer, "version.json", kMaxVersionFile);
  if (!text) return;
  auto version = version::deserialize_version(*text);
  if (!version || !version->libraries) return;
  auto libraries = version::resolve_libraries(*version->libraries, game_resolve_options());
  if (!libraries) return;
  // Libraries without an address are the installer's to write.
  std::erase_if(*libraries,
                [](const version::ResolvedLibrary& library) { return library.url.empty(); });
  auto tasks = library_download_tasks(game_directories(data_root), *libraries);
  if (!tasks) return;
  download::DownloadState state;
  progress.set_mod_loader(ModLoaderProgress::prefetch_dependencies(state));
  // A failure is left to the installer, which fetches what it lacks itself.
  (void)download::download_files(std::move(*tasks), installer_download_config(), state,
                                 std::move(stop));
}

}  // namespace brask::install
