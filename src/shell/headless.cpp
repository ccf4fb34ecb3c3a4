#include "shell/headless.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "log/log.hpp"
#include "log/stdout.hpp"
#include "shell/log_targets.hpp"
#include "shell/protocol.hpp"

namespace brask::shell {
namespace {

// Texts from files and programs need not be UTF-8; they go out with U+FFFD rather than end the
// process with the JSON writer's exception.
void write_json_line(const Json& line) {
  log::write_stdout_line(line.dump(-1, ' ', false, Json::error_handler_t::replace));
}

class HeadlessOutlet : public Outlet {
 public:
  void channel_message(std::uint64_t channel, const Json& message) override {
    Json line = Json::object();
    line["channel"] = channel;
    line["message"] = message;
    write_json_line(line);
  }
  void event(std::string_view name, const Json& payload) override {
    // Log records already reach standard output as log lines.
    if (name == "log://log") return;
    Json line = Json::object();
    line["event"] = std::string(name);
    line["payload"] = payload;
    write_json_line(line);
  }
};

// Counts the calls that have not answered yet, so the end of input can wait for them.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) cv_.notify_all();
  }
  // False when calls are still running after `timeout`.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return count_ == 0; });
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  size_t count_ = 0;
};

void write_answer(const Json& id, const Answer& answer) {
  write_json_line(answer_message(id, answer));
}

// Splits the input into lines of at most `cap` bytes. A longer line is dropped as it arrives
// (its memory given back) and reported once its end is reached.
class LineReader {
 public:
  LineReader(HeadlessInput& input, size_t cap) : input_(input), cap_(cap) {}

  enum class Result { Line, TooLong, End };

  Result next(std::string& line) {
    line.clear();
    bool too_long = false;
    bool any = false;
    for (;;) {
      if (at_ == end_) {
        at_ = 0;
        end_ = input_.read(buffer_, sizeof buffer_);
        if (end_ == 0) {
          if (!any) return Result::End;
          break;  // the last line without its line end
        }
      }
      any = true;
      const char* start = buffer_ + at_;
      const char* stop = static_cast<const char*>(std::memchr(start, '\n', end_ - at_));
      size_t length = stop ? static_cast<size_t>(stop - start) : end_ - at_;
      at_ += length + (stop ? 1 : 0);
      if (!too_long && line.size() + length > cap_) {
        too_long = true;
        std::string().swap(line);
      }
      if (!too_long) line.append(start, length);
      if (stop) break;
    }
    return too_long ? Result::TooLong : Result::Line;
  }

 private:
  HeadlessInput& input_;
  size_t cap_;
  char buffer_[65536];
  size_t at_ = 0;
  size_t end_ = 0;
};

int signal_pipe[2] = {-1, -1};

void on_exit_signal(int) {
  int saved = errno;
  char byte = 1;
  // Nothing more can be done in a signal handler when the pipe is full: it is readable anyway.
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

size_t StreamInput::read(char* buffer, size_t size) {
  stream_.read(buffer, static_cast<std::streamsize>(size));
  return static_cast<size_t>(stream_.gcount());
}

size_t FdInput::read(char* buffer, size_t size) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int ready = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (wake_fd_ >= 0 && (fds[1].revents & POLLIN)) return 0;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
}

int exit_signal_fd() {
  if (signal_pipe[0] < 0) {
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  }
  return signal_pipe[0];
}

int run_headless(App& app, std::istream& input, const std::function<void()>& on_ready,
                 const HeadlessOptions& options) {
  StreamInput stream(input);
  return run_headless(app, stream, on_ready, options);
}

int run_headless(App& app, HeadlessInput& input, const std::function<void()>& on_ready,
                 const HeadlessOptions& options) {
  auto outlet = std::make_shared<HeadlessOutlet>();
  app.attach_outlet(outlet);
  if (on_ready) on_ready();
  auto pending = std::make_shared<Pending>();
  LineReader reader(input, options.max_line_bytes);
  std::string line;
  for (;;) {
    auto got = reader.next(line);
    if (got == LineReader::Result::End) break;
    if (got == LineReader::Result::TooLong) {
      write_answer(Json(), std::unexpected(Json(kInvalidRequest)));
      continue;
    }
    if (line.empty() || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = parse_request(line);
    if (!request) {
      write_answer(request.error(), std::unexpected(Json(kInvalidRequest)));
      continue;
    }
    Json id = request->id;
    pending->add();
    Call call;
    call.command = std::move(request->command);
    call.args = std::move(request->args);
    call.outlet = outlet;
    call.respond = [id, pending](Answer answer) {
      write_answer(id, answer);
      pending->done();
    };
    app.handle(std::move(call));
  }
  // The exit request: long jobs stop at once; every call gets a bounded time to answer.
  app.request_exit();
  if (!pending->wait_for(options.exit_grace)) {
    log::warn(log_targets::kShell, "Exiting with {} calls still running", pending->count());
  }
  app.run_event(RunEvent::ExitRequested);
  app.run_event(RunEvent::Exit);
  app.detach_outlet(outlet);
  return 0;
}

}  // namespace brask::shell
