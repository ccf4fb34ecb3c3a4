#include "shared/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "shared/files.hpp"
#include "shared/retry.hpp"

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

// An unlinked file in memory of `kChildOutputFileSize` bytes that can neither grow nor shrink:
// only the pages written take memory, and a write past the end fails instead of growing it. The
// children share its offset with us, which tells how much they wrote.
int sized_output_file() {
  int fd = ::memfd_create("brask-child-output", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (::ftruncate(fd, static_cast<off_t>(kChildOutputFileSize)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Readable once the child has ended (and before it is reaped); -1 when the system has none to
// give (an old kernel, no descriptor left), and the end is then looked for in rounds.
int child_end_descriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Reaps `pid` if it has ended; true once it is no child of ours to wait for any more.
bool reaped_if_ended(pid_t pid) {
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  return done == pid || (done < 0 && errno == ECHILD);
}

// The children left to run beside the launcher, each reaped as it ends by one thread that runs
// only while there are any: a program left running costs a descriptor (up to
// `kWatchedChildren`), never a thread of its own.
class Reaper {
 public:
  void adopt(pid_t pid) {
    std::lock_guard lock(mutex_);
    int end = adopted_.size() < kWatchedChildren ? child_end_descriptor(pid) : -1;
    adopted_.push_back({pid, end});
    if (running_) {
      std::uint64_t one = 1;
      if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
      return;
    }
    try {
      std::thread([this] { run(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
      // The child runs on; the next one adopted tries again, and until then it may wait as a
      // zombie.
    }
  }

 private:
  // Children past this many are looked at every `kBlindRound` instead, so that many programs
  // left running do not use up the launcher's descriptors.
  static constexpr std::size_t kWatchedChildren = 64;
  static constexpr milliseconds kBlindRound{1000};

  struct Adopted {
    pid_t pid;
    int end;
  };

  void run() {
    while (true) {
      std::vector<pollfd> fds;
      bool blind = wake_ < 0;
      {
        std::lock_guard lock(mutex_);
        if (adopted_.empty()) {
          running_ = false;
          return;
        }
        fds.push_back({wake_, POLLIN, 0});
        for (const auto& child : adopted_) {
          fds.push_back({child.end, POLLIN, 0});
          blind = blind || child.end < 0;
        }
      }
      // Negative descriptors are skipped by poll.
      int ready =
          ::poll(fds.data(), fds.size(), blind ? static_cast<int>(kBlindRound.count()) : -1);
      if (ready < 0 && errno != EINTR) pause_unless_stopped(kBlindRound, {});
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      std::lock_guard lock(mutex_);
      std::erase_if(adopted_, [](const Adopted& child) {
        if (!reaped_if_ended(child.pid)) return false;
        if (child.end >= 0) ::close(child.end);
        return true;
      });
    }
  }

  std::mutex mutex_;
  std::vector<Adopted> adopted_;
  bool running_ = false;
  // Tells the running thread of a child adopted since it began to wait.
  int wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

Reaper& reaper() {
  // Never destroyed: its thread may still wait while the launcher ends.
  static Reaper* const instance = new Reaper;
  return *instance;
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
  // The pipe's read end is the caller's; so is the file, kept in the pipe's read slot.
  Pipe out;
  if (options.file_output) {
    out.fds[0] = sized_output_file();
    if (out.fds[0] < 0) return std::unexpected(errno_text(errno));
  } else if (options.pipe_output && ::pipe2(out.fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected(errno_text(errno));
  }
  SpawnSetup setup;
  int target = options.file_output ? out.fds[0] : options.pipe_output ? out.fds[1] : kDevNull;
  prepare(setup, target, target, options.new_session);
  auto args = c_arguments(argv);
  pid_t pid = -1;
  auto spawn = options.search_path ? ::posix_spawnp : ::posix_spawn;
  int rc = spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return std::unexpected(errno_text(rc));
  return SpawnedChild{pid, out.take_read()};
}

std::string written_tail(int fd, std::size_t most) {
  off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end <= 0) return {};
  const auto written = static_cast<std::size_t>(end);
  // One byte more than kept tells whether the kept part begins a line.
  const std::size_t take = std::min(written, most + 1);
  std::string text(take, '\0');
  std::size_t got = 0;
  while (got < take) {
    ssize_t n =
        ::pread(fd, text.data() + got, take - got, static_cast<off_t>(written - take + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  text.resize(got);
  if (written <= most) return text;
  auto feed = text.find('\n');
  if (feed == std::string::npos || feed + 1 == text.size()) {
    return text.substr(text.size() - std::min(most, text.size()));
  }
  return text.substr(feed + 1);
}

std::optional<int> wait_for_exit(int pid, milliseconds timeout, const std::stop_token& stop) {
  const auto deadline = Clock::now() + timeout;
  const int end = child_end_descriptor(pid);
  std::optional<int> ended;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = status;
      break;
    }
    if (done < 0 && errno != EINTR) break;
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (stop.stop_requested() || left.count() <= 0) break;
    // The stop is looked at every round; the end wakes the wait at once when there is a
    // descriptor for it.
    pollfd watched{end, POLLIN, 0};
    ::poll(&watched, 1, static_cast<int>(std::min(left, kRound).count()));
  }
  if (end >= 0) ::close(end);
  return ended;
}

void reap_when_ended(int pid) { reaper().adopt(pid); }

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                SpawnOptions options) {
  options.pipe_output = false;
  options.file_output = false;
  auto started = spawn_child(argv, options);
  if (!started) return std::unexpected(std::move(started.error()));
  reap_when_ended(started->pid);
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
