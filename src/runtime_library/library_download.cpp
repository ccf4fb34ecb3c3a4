#include "runtime_library/library_download.hpp"

#include "download/file_download.hpp"
#include "download/reporter.hpp"

namespace brask::runtime_library {

std::expected<void, DownloadFailure> download_library(const RuntimeLibrary& library,
                                                      const std::filesystem::path& runtime_dir,
                                                      download::DownloadState state,
                                                      std::stop_token stop) {
  for (const auto& source : library.sources) {
    if (stop.stop_requested()) return std::unexpected(DownloadFailure::Aborted);
    auto url = source.url();
    if (!url) continue;
    download::DownloadTask task{*url, library.file(runtime_dir), library.size_bytes,
                                download::Checksum::sha256(library.sha256), library.task_type};
    auto fetched = download::download_file(task, state, stop);
    if (fetched) return {};
    if (fetched.error().kind == download::DownloadError::Kind::Aborted) {
      return std::unexpected(DownloadFailure::Aborted);
    }
  }
  if (stop.stop_requested()) return std::unexpected(DownloadFailure::Aborted);
  return std::unexpected(DownloadFailure::AllSourceFailed);
}

std::expected<void, DownloadFailure> run_library_download_job(
    shell::JobSlot& slot, const shell::Context& call, const shell::Channel& channel,
    const RuntimeLibrary& library, const std::filesystem::path& runtime_dir) {
  auto job = slot.try_start(call);
  if (!job) return std::unexpected(DownloadFailure::Busy);
  download::DownloadState state;
  download::DownloadProgressReporter reporter(channel, state, library.progress_period);
  auto result = download_library(library, runtime_dir, state, job->stop_token());
  reporter.stop();
  return result;
}

}  // namespace brask::runtime_library
