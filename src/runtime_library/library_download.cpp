/*
 * Fetches a run-time library by trying its sources in turn, and wraps that fetch in a job that
 * holds a slot and reports progress. run_library_download_job claims the slot, then passes the
 * job's stop token and a DownloadState to download_library while a reporter publishes that state
 * on the channel. Every outcome is a DownloadFailure: Busy, Aborted or AllSourceFailed.
 */
#include "runtime_library/library_download.hpp"

#include "download/file_download.hpp"
#include "download/reporter.hpp"
#include "log/log.hpp"
#include "runtime_library/log_targets.hpp"

namespace brask::runtime_library {

std::expected<void, DownloadFailure> download_library(const RuntimeLibrary& library,
                                                      const std::filesystem::path& runtime_dir,
                                                      download::DownloadState state,
                                                      std::stop_token stop) {
  for (const auto& source : library.sources) {
    // A stop seen before a source is tried ends the loop as Aborted instead of counting as another
    // failed source.
    if (stop.stop_requested()) return std::unexpected(DownloadFailure::Aborted);
    auto url = source.url();
    // A source whose address cannot be built is logged and skipped, and the next one is tried.
    if (!url) {
      log::warn(log_targets::kRuntimeLibrary, "{} has no download address from {}: {}",
                library.file_name, source.endpoint, url.error());
      continue;
    }
    download::DownloadTask task{*url, library.file(runtime_dir), library.size_bytes,
                                download::Checksum::sha256(library.sha256), library.task_type};
    auto fetched = download::download_file(task, state, stop);
    if (fetched) return {};
    // An aborted fetch ends every remaining try at once. Any other error is logged, and the loop
    // moves on.
    if (fetched.error().kind == download::DownloadError::Kind::Aborted) {
      return std::unexpected(DownloadFailure::Aborted);
    }
    // The answer names no source: the log says why each one failed (a full disk is not a
    // missing file).
    log::warn(log_targets::kRuntimeLibrary, "{} could not be downloaded from {}: {}: {}",
              library.file_name, *url, fetched.error().kind_name(), fetched.error().message);
  }
  // A stop that arrived while the last source was failing still answers Aborted, not
  // AllSourceFailed.
  if (stop.stop_requested()) return std::unexpected(DownloadFailure::Aborted);
  return std::unexpected(DownloadFailure::AllSourceFailed);
}

std::expected<void, DownloadFailure> run_library_download_job(
    shell::JobSlot& slot, const shell::Context& call, const shell::Channel& channel,
    const RuntimeLibrary& library, const std::filesystem::path& runtime_dir) {
  auto job = slot.try_start(call);
  // Another job holds the slot, so the library file is left alone.
  if (!job) return std::unexpected(DownloadFailure::Busy);
  download::DownloadState state;
  download::DownloadProgressReporter reporter(channel, state, library.progress_period);
  auto result = download_library(library, runtime_dir, state, job->stop_token());
  // The reporter is stopped only after the fetch has returned.
  reporter.stop();
  return result;
}

}  // namespace brask::runtime_library
