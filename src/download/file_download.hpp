#pragma once

#include <expected>
#include <stop_token>

#include "download/records.hpp"

namespace brask::download {

// Fetches one task straight away: no check of an existing file, no mirror, no retry, no speed
// limit. The state is reset to `totalTasks` 1 (its phase is left as the caller set it);
// `totalBytes` is the task's size, else the length the reply announces; at the end
// `completedBytes` takes the value of `totalBytes` and `completedTasks` becomes 1. The file is
// replaced only by a whole body whose digest matched; the first failure is returned, a stop
// request ends the download with `Aborted`.
std::expected<void, DownloadError> download_file(const DownloadTask& task, DownloadState state,
                                                 std::stop_token stop = {});

}  // namespace brask::download
