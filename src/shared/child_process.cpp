#include "shared/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "shared/files.hpp"

extern char** environ;

namespace brask::shared {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long one round of the wait loop may sleep: the stop and the deadline are checked this
// often while the child runs.
constexpr milliseconds kRound{20};

std::string errno_text(int code) { return os_error_text({code, std::system_category()}); }

// One output of the child: its pipe's read end.
struct Stream {
  int fd = -1;
  ChildStream which = ChildStream::out;

  bool open() const { return fd >= 0; }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Reads what is there without waiting; closes the stream at its end or on a read error.
  void read_available(const ChildOutput& output) {
    std::array<char, 16384> buffer{};
    while (open()) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        output(which, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        close();
      }
    }
  }
};

struct Pipe {
  std::array<int, 2> fds{-1, -1};
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int take_read() { return std::exchange(fds[0], -1); }
  void close_write() {
    if (fds[1] >= 0) ::close(std::exchange(fds[1], -1));
  }
};

// Spawn attributes and file actions, released however the start ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Where one of the child's standard outputs goes besides a descriptor of ours.
constexpr int kDevNull = -1;
constexpr int kInherit = -2;

void place_output(SpawnSetup& setup, int fd, int target) {
  if (fd == kDevNull) {
    posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", O_WRONLY, 0);
  } else if (fd != kInherit) {
    posix_spawn_file_actions_adddup2(&setup.actions, fd, target);
  }
}

// A default signal set and mask whatever this process blocks or ignores; standard input from
// /dev/null and only the three standard descriptors, whatever the launcher holds open without
// close-on-exec. The child leads a process group of its own, so that a kill also reaches
// whatever it started (a wrapper script's program), or with `new_session` a session of its own.
void prepare(SpawnSetup& setup, int out, int err, bool new_session) {
  place_output(setup, out, STDOUT_FILENO);
  place_output(setup, err, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A session leader leads its own group already (and may not be moved into another).
  if (new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    posix_spawnattr_setpgroup(&setup.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attr, flags);
}

std::vector<char*> c_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

void kill_and_reap(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits up to `wait` for output on the open streams (or just waits, when all have ended) and
// reads what came.
void pump(std::array<Stream, 2>& streams, milliseconds wait, const ChildOutput& output) {
  std::array<pollfd, 2> fds{};
  nfds_t count = 0;
  for (auto& stream : streams) {
    if (stream.open()) fds[count++] = {stream.fd, POLLIN, 0};
  }
  if (::poll(count ? fds.data() : nullptr, count, static_cast<int>(wait.count())) <= 0) return;
  for (auto& stream : streams) stream.read_available(output);
}

}  // namespace

std::optional<int> ChildRun::exit_code() const {
  if (end != End::exited || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options,
                   std::stop_token stop, const ChildOutput& output) {
  ChildRun run;
  if (argv.empty()) return {ChildRun::End::start_failed, 0, errno_text(EINVAL)};
  // Close-on-exec: children started side by side must not inherit each other's pipes, or none
  // of their outputs would end before all of them had.
  Pipe out, err;
  if (::pipe2(out.fds.data(), O_CLOEXEC) != 0 ||
      (options.capture_stderr && ::pipe2(err.fds.data(), O_CLOEXEC) != 0)) {
    return {ChildRun::End::start_failed, 0, errno_text(errno)};
  }
  SpawnSetup setup;
  prepare(setup, out.fds[1], options.capture_stderr ? err.fds[1] : kInherit, false);
  auto args = c_arguments(argv);
  pid_t pid = -1;
  auto start = Clock::now();
  int rc = ::posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return {ChildRun::End::start_failed, 0, errno_text(rc)};
  out.close_write();
  err.close_write();
  if (options.on_start) options.on_start(pid);

  std::array<Stream, 2> streams{Stream{out.take_read(), ChildStream::out},
                                Stream{err.take_read(), ChildStream::err}};
  for (auto& stream : streams) {
    if (stream.open()) ::fcntl(stream.fd, F_SETFL, O_NONBLOCK);
  }
  auto close_all = [&] {
    for (auto& stream : streams) stream.close();
  };
  // Once the outputs have ended the child is about to exit: look again soon, then less often.
  milliseconds idle{1};
  while (true) {
    bool streaming = streams[0].open() || streams[1].open();
    pump(streams, streaming ? kRound : idle, output);
    if (!streaming) idle = std::min(idle * 2, kRound);

    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Everything the child wrote is in the pipes now; a descendant still holding them open
      // is not waited for.
      for (auto& stream : streams) stream.read_available(output);
      close_all();
      run.status = status;
      return run;
    }
    if (done < 0 && errno != EINTR) {
      run.end = ChildRun::End::wait_failed;
      run.error = errno_text(errno);
      close_all();
      return run;
    }
    bool late = options.timeout && Clock::now() - start > *options.timeout;
    if (stop.stop_requested() || late) {
      run.end = stop.stop_requested() ? ChildRun::End::stopped : ChildRun::End::timed_out;
      kill_and_reap(pid);
      close_all();
      return run;
    }
  }
}

std::expected<SpawnedChild, std::string> spawn_child(const std::vector<std::string>& argv,
                                                     const SpawnOptions& options) {
  if (argv.empty()) return std::unexpected(errno_text(EINVAL));
  Pipe out;
  if (options.pipe_output && ::pipe2(out.fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected(errno_text(errno));
  }
  SpawnSetup setup;
  int target = options.pipe_output ? out.fds[1] : kDevNull;
  prepare(setup, target, target, options.new_session);
  auto args = c_arguments(argv);
  pid_t pid = -1;
  auto spawn = options.search_path ? ::posix_spawnp : ::posix_spawn;
  int rc = spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return std::unexpected(errno_text(rc));
  return SpawnedChild{pid, out.take_read()};
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                SpawnOptions options) {
  options.pipe_output = false;
  auto started = spawn_child(argv, options);
  if (!started) return std::unexpected(std::move(started.error()));
  try {
    std::thread([pid = started->pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the program still runs; it stays a zombie until the launcher ends.
  }
  return {};
}

void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string_view)>& line) {
  while (!bytes.empty()) {
    auto end = bytes.find('\n');
    auto piece = bytes.substr(0, end);
    started_ = true;
    if (pending_.size() < max_line_) {
      pending_.append(piece.substr(0, max_line_ - pending_.size()));
    }
    if (end == std::string_view::npos) return;
    line(pending_);
    pending_.clear();
    started_ = false;
    bytes.remove_prefix(end + 1);
  }
}

void LineSplitter::finish(const std::function<void(std::string_view)>& line) {
  if (started_) line(pending_);
  pending_.clear();
  started_ = false;
}

}  // namespace brask::shared
