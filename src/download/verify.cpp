#include "download/verify.hpp"

#include <fcntl.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <unistd.h>

#include <filesystem>

#include "download/checksum.hpp"
#include "shared/text.hpp"

namespace brask::download {
namespace {

// Whether the task's destination already holds what the task asks for.
bool present_and_valid(const DownloadTask& task, const DownloadState& state) {
  std::error_code ec;
  auto status = std::filesystem::status(task.file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  auto kind = digest_kind(task.checksum.kind);
  if (!kind) {
    // Accepted without a digest when it can be read at all and, for a library or a catalogue
    // file that can be fetched, opens as the zip its name says: a web page stored in its place
    // earlier is fetched again.
    int fd = ::open(task.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    if (must_open_as_zip(task) && !opens_as_zip_where_named_so(task.file, task.file)) return false;
    ++state->completed_tasks;
    return true;
  }
  auto digest = shared::digest_file(task.file, *kind);
  ++state->completed_tasks;
  return digest && shared::iequals_ascii(*digest, task.checksum.hex);
}

}  // namespace

std::vector<DownloadTask> verify_existing_files(std::vector<DownloadTask> tasks,
                                                const DownloadState& state, std::stop_token stop) {
  std::vector<char> done(tasks.size(), 0);
  // One file per piece of work: files differ in size by orders of magnitude.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, tasks.size(), 1),
                    [&](const tbb::blocked_range<size_t>& range) {
                      for (size_t i = range.begin(); i != range.end(); ++i) {
                        if (stop.stop_requested()) return;
                        done[i] = present_and_valid(tasks[i], state) ? 1 : 0;
                      }
                    });
  // Compacted in place: a second list of thousands of tasks would only add to the peak memory.
  size_t kept = 0;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (!done[i]) {
      if (kept != i) tasks[kept] = std::move(tasks[i]);
      ++kept;
    }
  }
  tasks.resize(kept);
  return tasks;
}

}  // namespace brask::download
