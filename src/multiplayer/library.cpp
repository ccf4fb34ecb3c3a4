/*
 * Builds the description of the room library that the runtime_library code downloads and verifies:
 * its file name, folder, digest, two sources tried in order, expected size and progress period.
 */
#include "multiplayer/library.hpp"

namespace brask::multiplayer {

runtime_library::RuntimeLibrary quorrel_library() {
  using namespace std::chrono_literals;
  runtime_library::RuntimeLibrary library;
  library.file_name = kQuorrelFileName;
  library.folder = kQuorrelFolder;
  library.sha256 = kQuorrelLibrarySha256;
  library.sources = {
      {kQuorrelDownloadsEndpoint, kQuorrelDownloadsAddress,
       "/quorrel/v0.1.0-dcfd183/brask_quorrel_x86_64-pc-windows-msvc.dll"},
      {runtime_library::kReleaseDownloadsEndpoint, runtime_library::kReleaseDownloadsAddress,
       "/brask-apps/brask-quorrel/releases/download/v0.1.0-dcfd183/"
       "brask_quorrel_x86_64-pc-windows-msvc.dll"},
  };
  // This is the totalBytes value the download test accepts in its progress messages.
  library.size_bytes = 8'448'512;
  library.task_type = download::DownloadTaskType::BraskQuorrel;
  library.progress_period = 50ms;
  return library;
}

}  // namespace brask::multiplayer
