#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <istream>

#include "shell/app.hpp"

namespace brask::shell {

// Where the headless transport reads its input: `read` fills up to `size` bytes and answers
// how many, 0 at the end of input or when the exit was requested.
class HeadlessInput {
 public:
  virtual ~HeadlessInput() = default;
  virtual size_t read(char* buffer, size_t size) = 0;
};

// A stream (tests).
class StreamInput : public HeadlessInput {
 public:
  explicit StreamInput(std::istream& stream) : stream_(stream) {}
  size_t read(char* buffer, size_t size) override;

 private:
  std::istream& stream_;
};

// A file descriptor (standard input) with a second one that ends the input when it becomes
// readable: the exit signals write to it.
class FdInput : public HeadlessInput {
 public:
  FdInput(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  size_t read(char* buffer, size_t size) override;

 private:
  int fd_;
  int wake_fd_;
};

// A descriptor that becomes readable once SIGTERM, SIGINT or SIGHUP arrives: from then on the
// signals are the headless transport's exit request instead of ending the process at once.
int exit_signal_fd();

struct HeadlessOptions {
  // A longer line is answered with the invalid-request error and skipped.
  size_t max_line_bytes = 64 << 20;
  // How long the exit request waits for calls still running after it stopped them.
  std::chrono::milliseconds exit_grace = std::chrono::seconds(5);
};

// The line protocol on standard input and output. Each input line is one call
// {"id": ..., "cmd": "plugin:<component>|<command>", "args": {...}}; each answer is one line
// {"id": ..., "ok": true, "value": ...} or {"id": ..., "ok": false, "error": ...}. Channel
// messages are {"channel": N, "message": ...} and events {"event": ..., "payload": ...}.
// Calls come from the window "main" of the embedded page, as the interface's would.
//
// `on_ready` runs before the first line is read. The end of input is the exit request: long jobs
// stop at once, the loop waits for the answers of the calls still running at most `exit_grace`,
// then gives the exit request and the exit to the app.
int run_headless(App& app, HeadlessInput& input, const std::function<void()>& on_ready,
                 const HeadlessOptions& options = {});
int run_headless(App& app, std::istream& input, const std::function<void()>& on_ready,
                 const HeadlessOptions& options = {});

}  // namespace brask::shell
