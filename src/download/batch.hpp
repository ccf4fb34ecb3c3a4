#pragma once

// `download_files`: brings a list of tasks to disk. Existing files with matching content are
// kept; the rest are fetched at most 8 at a time, each with up to 5 attempts, library and asset
// files through the configured mirrors first, under the optional speed limit, with live
// progress in the caller's `DownloadState`.

#include <chrono>
#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

#include "config/download_config.hpp"
#include "download/records.hpp"
#include "shared/retry.hpp"

namespace brask::download {

inline constexpr std::size_t kMaxInFlight = 8;
inline constexpr int kMaxAttempts = 5;
// `max_download_speed` below this means no limit.
inline constexpr std::uint64_t kSpeedLimitThreshold = 1025;

// How the attempts at one file are spaced (`shared::RetryPolicy`): 100 ms after the first
// failure, twice as long after each one after it or as long as the server's `Retry-After` asks,
// never more than 10 s. A stop ends a pause at once.
inline constexpr shared::RetryPolicy kFileRetries{
    .attempts = kMaxAttempts,
    .first_pause = std::chrono::milliseconds(100),
    .longest_pause = std::chrono::milliseconds(10'000),
};

// The services whose files the downloader recognises by host, as "scheme://host[:port]"
// (endpoint settings "assets", "libraries" and "modrinth_cdn").
struct DownloadHosts {
  std::string assets;
  std::string libraries;
  std::string modrinth_cdn;
};

// The hosts from the endpoint settings, with the public services as defaults.
DownloadHosts download_hosts();

// Phases and counters: `VerifyExistingFiles` while present files are checked (`totalTasks` 0,
// `completedTasks` counting up from where it stood), then `DownloadFiles` with `totalTasks` the
// files left, `totalBytes` the sum of their known sizes and `completedBytes` counting what has
// been written (a failed attempt's bytes are taken back, so a file retried counts once). Every
// failed attempt is logged with its cause. The first file that still fails after its fifth
// attempt ends the call with its error, and a failure no attempt can mend (no space left, a
// read-only file system or folder, a file size limit, a ".part" another launcher process holds
// past its bound) ends it at once; a stop request ends it
// with `Aborted`. Files finished before stay; the files in flight are abandoned and leave no
// trace. Tasks for one destination run one after the other. A file replaces its destination as
// soon as it arrived whole and matched its digest (a library without one: a zip where its name
// says so, `must_open_as_zip`); the file systems written to are synced once at the end, so a
// success means every file is on the disk (after a power loss before that, the next call finds
// a damaged file by its digest).
std::expected<void, DownloadError> download_files(
    std::vector<DownloadTask> tasks, config::DownloadConfig config, DownloadState state,
    std::stop_token stop = {}, const DownloadHosts& hosts = download_hosts(),
    const shared::RetryPolicy& retries = kFileRetries);

// The task's type, guessed from its URL's host when it is `Unknown`; `UrlParse` when that URL
// cannot be read.
std::expected<DownloadTaskType, DownloadError> infer_task_type(const DownloadTask& task,
                                                               const DownloadHosts& hosts);

}  // namespace brask::download
