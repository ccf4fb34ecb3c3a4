#pragma once

#include <expected>
#include <filesystem>
#include <stop_token>

#include "download/records.hpp"
#include "runtime_library/library.hpp"
#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::runtime_library {

enum class DownloadFailure {
  // A download of the same library is already running.
  Busy,
  // No source served the file with its digest.
  AllSourceFailed,
  // Stopped by a cancel, the call's stop or the exit.
  Aborted,
};

// Fetches the library from its sources in order into its place under `runtime_dir`, until one
// serves the file with the expected digest. Each try writes a temporary file that replaces the
// library only once its digest matched, so a failed source leaves the file as it was. The
// progress record starts again from zero for every source. Why a source failed is not kept.
std::expected<void, DownloadFailure> download_library(const RuntimeLibrary& library,
                                                      const std::filesystem::path& runtime_dir,
                                                      download::DownloadState state,
                                                      std::stop_token stop = {});

// The job behind a spawn command: one download at a time in `slot` (`Busy` while one runs, so
// two downloads never write the same file), its `DownloadState` on `channel` at the library's
// progress period until it ends, cancelled through the slot or stopped by the call and the exit.
std::expected<void, DownloadFailure> run_library_download_job(
    shell::JobSlot& slot, const shell::Context& call, const shell::Channel& channel,
    const RuntimeLibrary& library, const std::filesystem::path& runtime_dir);

}  // namespace brask::runtime_library
