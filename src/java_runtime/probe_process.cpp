#include "java_runtime/probe_process.hpp"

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
#include <utility>

#include "shared/files.hpp"

extern char** environ;

namespace brask::java_runtime {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long one round of the wait loop may sleep: the stop and the deadline are checked this
// often while the child runs.
constexpr milliseconds kRound{20};

std::string errno_text(int code) { return shared::os_error_text({code, std::system_category()}); }

// One output of the child: its pipe's read end and what has been kept of it.
struct Stream {
  int fd = -1;
  std::string* kept = nullptr;
  std::size_t cap = 0;

  bool open() const { return fd >= 0; }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Reads what is there without waiting; closes the stream at its end or on a read error
  // (what was read is kept).
  void read_available() {
    std::array<char, 16384> buffer{};
    while (open()) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        auto room = cap - std::min(cap, kept->size());
        kept->append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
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

// The child's own group, so that a kill also reaches whatever it started (a wrapper script's
// program); a default signal set and mask whatever this process blocks or ignores.
void prepare(SpawnSetup& setup, const Pipe& out, const Pipe& err) {
  posix_spawn_file_actions_adddup2(&setup.actions, out.fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err.fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void kill_and_reap(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits up to `wait` for output on the open streams (or just waits, when both have ended) and
// reads what came.
void pump(std::array<Stream, 2>& streams, milliseconds wait) {
  std::array<pollfd, 2> fds{};
  nfds_t count = 0;
  for (auto& stream : streams) {
    if (stream.open()) fds[count++] = {stream.fd, POLLIN, 0};
  }
  if (::poll(count ? fds.data() : nullptr, count, static_cast<int>(wait.count())) <= 0) return;
  for (auto& stream : streams) stream.read_available();
}

}  // namespace

ProbeRun run_probe_process(const std::vector<std::string>& argv, const ProbeLimits& limits,
                           std::stop_token stop) {
  ProbeRun run;
  // Close-on-exec: probes started side by side must not inherit each other's pipes, or none
  // of their outputs would end before all of them had.
  Pipe out, err;
  if (::pipe2(out.fds.data(), O_CLOEXEC) != 0 || ::pipe2(err.fds.data(), O_CLOEXEC) != 0) {
    return {ProbeRun::End::start_failed, {}, {}, errno_text(errno)};
  }
  SpawnSetup setup;
  prepare(setup, out, err);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  auto start = Clock::now();
  int rc = ::posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return {ProbeRun::End::start_failed, {}, {}, errno_text(rc)};
  ::close(std::exchange(out.fds[1], -1));
  ::close(std::exchange(err.fds[1], -1));

  std::array<Stream, 2> streams{Stream{out.take_read(), &run.out, limits.max_output},
                                Stream{err.take_read(), &run.err, limits.max_output}};
  for (auto& stream : streams) ::fcntl(stream.fd, F_SETFL, O_NONBLOCK);
  auto close_all = [&] {
    for (auto& stream : streams) stream.close();
  };
  // Once both outputs have ended the child is about to exit: look again soon, then less often.
  milliseconds idle{1};
  while (true) {
    bool streaming = streams[0].open() || streams[1].open();
    pump(streams, streaming ? kRound : idle);
    if (!streaming) idle = std::min(idle * 2, kRound);

    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Everything the child wrote is in the pipes now; a descendant still holding them open
      // is not waited for.
      for (auto& stream : streams) stream.read_available();
      close_all();
      return run;
    }
    if (done < 0 && errno != EINTR) {
      run.end = ProbeRun::End::wait_failed;
      run.error = errno_text(errno);
      close_all();
      return run;
    }
    if (stop.stop_requested() || Clock::now() - start > limits.timeout) {
      run.end = stop.stop_requested() ? ProbeRun::End::stopped : ProbeRun::End::timed_out;
      kill_and_reap(pid);
      close_all();
      return run;
    }
  }
}

}  // namespace brask::java_runtime
