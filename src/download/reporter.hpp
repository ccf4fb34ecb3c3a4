#pragma once

#include <chrono>

#include "download/records.hpp"
#include "shell/jobs.hpp"

namespace brask::download {

// Sends a job's `DownloadState` on its channel: once at once, then every interval, until
// stopped. Nothing is sent once the stop is seen, so the last message may show the state up to
// one interval before the end. The interval is 100 ms for downloads and installs, 50 ms for
// the multiplayer library.
class DownloadProgressReporter {
 public:
  DownloadProgressReporter(shell::Channel channel, DownloadState state,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(100))
      : reporter_(std::move(channel), interval,
                  [state = std::move(state)] { return download_state_to_json(state); }) {}

  // Waits until the thread has ended (at once: it sleeps on the stop).
  void stop() { reporter_.stop(); }

 private:
  shell::ProgressReporter reporter_;
};

}  // namespace brask::download
