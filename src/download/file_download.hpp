#pragma once

#include <expected>
#include <filesystem>
#include <stop_token>

#include "download/records.hpp"

namespace brask::download {

// Fetches one task straight away: no mirror, no retry, no speed limit, and no request when the
// file is in place already with the task's digest. The state is reset to `totalTasks` 1 (its phase
// is left as the caller set it); `totalBytes` is the task's size, else the length the reply
// announces; at the end `completedBytes` takes the value of `totalBytes` and `completedTasks`
// becomes 1. The file is replaced only by a whole body whose digest matched; without a digest,
// never by a web page (unless the file is named as one), a body shorter than the task's size, or,
// for a library or catalogue file named ".jar" or ".zip", anything but a zip archive
// (`must_open_as_zip`). The first failure is returned, a stop request ends the download with
// `Aborted`. A non-empty `existing_folder` must exist: only the folders below it are made
// (`Transfer::existing_folder`).
std::expected<void, DownloadError> download_file(const DownloadTask& task, DownloadState state,
                                                 std::stop_token stop = {},
                                                 const std::filesystem::path& existing_folder = {});

}  // namespace brask::download
