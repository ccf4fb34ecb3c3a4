/*
 * Runs a thread that sends the progress state on the channel right away and then after each
 * interval, until `stop` sets the flag and wakes it. `stop` then joins the thread, and the
 * destructor calls `stop`.
 */
#include "download/reporter.hpp"

namespace brask::download {

DownloadProgressReporter::DownloadProgressReporter(shell::Channel channel, DownloadState state,
                                                   std::chrono::milliseconds interval)
    : thread_([this, channel = std::move(channel), state = std::move(state), interval] {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
          // The lock is released during the send, so `stop` is not held up by a slow channel.
          lock.unlock();
          channel.send(download_state_to_json(state));
          lock.lock();
          // Returns early once the stop is seen, and the predicate ignores spurious wakes.
          wake_.wait_for(lock, interval, [this] { return stopped_; });
        }
      }) {}

DownloadProgressReporter::~DownloadProgressReporter() { stop(); }

void DownloadProgressReporter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  // The joinable check lets the destructor's `stop` follow an explicit one without joining twice.
  if (thread_.joinable()) thread_.join();
}

}  // namespace brask::download
