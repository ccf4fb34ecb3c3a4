#include "beat/parse_audio.hpp"

#include <mutex>

#include "runtime_library/library_error.hpp"
#include "runtime_library/verified_file.hpp"
#include "shared/digest.hpp"
#include "shared/files.hpp"

namespace brask::beat {
namespace {

using Kind = BeatThisError::Kind;

// The analysis of a long song holds its mel spectrogram: some ten megabytes of text for ten
// minutes of audio.
constexpr size_t kCacheFileCap = size_t{256} << 20;

// The library file as the program was built for it: a file that is there but altered is
// downloaded again; a missing or unreadable one is an error (the library is downloaded
// through its own command first).
std::expected<void, BeatThisError> ensure_library(BeatPluginState& state,
                                                  const shell::Context& call,
                                                  const std::filesystem::path& runtime_dir) {
  auto checked =
      runtime_library::check_library_file(state.library.file(runtime_dir), state.library.sha256);
  if (checked) return {};
  if (checked.error().kind == runtime_library::LibraryFileError::Kind::Io) {
    return std::unexpected(BeatThisError::of(Kind::Io, checked.error().message));
  }
  auto job = state.download.try_start(call);
  if (!job) return std::unexpected(download_error(runtime_library::DownloadFailure::Busy));
  auto fetched =
      runtime_library::download_library(state.library, runtime_dir, {}, job->stop_token());
  if (!fetched) return std::unexpected(download_error(fetched.error()));
  return {};
}

}  // namespace

BeatThisError download_error(runtime_library::DownloadFailure failure) {
  switch (failure) {
    case runtime_library::DownloadFailure::Busy:
      return BeatThisError::of(Kind::Io, std::string(runtime_library::kAlreadyDownloading));
    case runtime_library::DownloadFailure::AllSourceFailed:
      return BeatThisError::of(Kind::AllSourceFailed);
    case runtime_library::DownloadFailure::Aborted:
      break;
  }
  return BeatThisError::of(Kind::Aborted);
}

std::filesystem::path analysis_cache_file(const std::filesystem::path& cache_dir,
                                          const std::string& sha256) {
  return cache_dir / "beat_this" / (sha256 + ".json");
}

std::optional<BeatAnalysis> read_cached_analysis(const std::filesystem::path& file) {
  auto text = shared::read_file(file, kCacheFileCap);
  if (!text) return std::nullopt;
  return read_beat_analysis(*text);
}

void write_cached_analysis(const std::filesystem::path& file, const BeatAnalysis& analysis) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return;
  // One lock for the whole cache folder: analyses of one content written by two processes at
  // once are written one after the other. A cache that cannot be written is only slower.
  static shared::StoreMutex in_process;
  (void)shared::change_store({file, in_process, kCacheFileCap,
                              static_cast<std::filesystem::perms>(0644), file.parent_path()},
                             [&](const shared::StoreContent&) {
                               return shared::StoreChange{beat_analysis_text(analysis)};
                             });
}

std::expected<BeatAnalysis, BeatThisError> parse_audio_file(
    BeatPluginState& state, const shell::Context& call, const std::filesystem::path& runtime_dir,
    const std::filesystem::path& cache_dir, const std::string& path) {
  if (auto ready = ensure_library(state, call, runtime_dir); !ready) {
    return std::unexpected(ready.error());
  }
  auto digest = shared::digest_file(path, shared::DigestKind::Sha256);
  if (!digest) return std::unexpected(BeatThisError::io(digest.error()));
  auto cache_file = analysis_cache_file(cache_dir, *digest);
  if (auto cached = read_cached_analysis(cache_file)) return *cached;

  auto analysis = analyse_with_library(state.library, runtime_dir, path, state.before_analysis);
  if (!analysis) return analysis;
  write_cached_analysis(cache_file, *analysis);
  return analysis;
}

}  // namespace brask::beat
