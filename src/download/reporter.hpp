#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "download/records.hpp"
#include "shell/channel.hpp"

namespace brask::download {

// Sends a job's `DownloadState` on its channel: once at once, then every interval, until
// stopped. Nothing is sent once the stop is seen, so the last message may show the state up to
// one interval before the end. The interval is 100 ms for downloads and installs, 50 ms for
// the multiplayer library.
class DownloadProgressReporter {
 public:
  DownloadProgressReporter(shell::Channel channel, DownloadState state,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  // Stops and waits for the thread.
  ~DownloadProgressReporter();
  DownloadProgressReporter(const DownloadProgressReporter&) = delete;
  DownloadProgressReporter& operator=(const DownloadProgressReporter&) = delete;

  // Raises the stop flag and waits until the thread has ended (at once: it sleeps on the flag).
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace brask::download
