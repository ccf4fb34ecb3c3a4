/*
 * Builds the runtime-library description of the beat-tracking library: its file name, folder and
 * built-in digest, one release download source, its download task type and a 100 ms progress
 * period.
 */
#include "beat/library.hpp"

namespace brask::beat {

runtime_library::RuntimeLibrary beat_this_library() {
  using namespace std::chrono_literals;
  runtime_library::RuntimeLibrary library;
  library.file_name = kBeatThisFileName;
  library.folder = kBeatThisFolder;
  library.sha256 = kBeatThisLibrarySha256;
  library.sources = {
      {runtime_library::kReleaseDownloadsEndpoint, runtime_library::kReleaseDownloadsAddress,
       "/brask-apps/beat-this-ffi/releases/download/v0.1.0-0802533/"
       "beat_this_ffi_x86_64-pc-windows-msvc.dll"},
  };
  library.task_type = download::DownloadTaskType::BeatThis;
  library.progress_period = 100ms;
  return library;
}

}  // namespace brask::beat
