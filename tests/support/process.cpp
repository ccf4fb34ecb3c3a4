/*
 * Runs child programs for the tests. A program either runs to completion through run_process, or
 * stays alive as a ChildProcess that the test writes to and reads from. The file also probes /proc
 * for threads, children and environments. Both paths build argv and the environment first, fork
 * through start with three O_CLOEXEC pipes, close the child's ends in the parent, and poll stdout
 * and stderr until both reach end of file. ChildProcess does that reading on its own thread,
 * splitting stdout into lines under a mutex and waking waiters through a condition variable. Its
 * wait reaps the child and joins that thread.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace brask::testing {

namespace {

std::vector<std::string> environment_strings(const Environment& env) {
  // The map orders the result by name, and entries later in the list override earlier ones.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Entries without '=' are dropped.
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v) {
      vars[k] = *v;
    } else {
      vars.erase(k);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  return env_strings;
}

// Forks and runs `argv` with the three standard streams on the given pipe ends.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env_strings,
            int in_fd, int out_fd, int err_fd) {
  // Everything the child needs is made before the fork: between fork and exec the child may only
  // make async-signal-safe calls. An allocation there can wait forever on a lock that another
  // thread of the test (a fake server's) held at the moment of the fork.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Taken before the fork so that the child can tell whether its parent has already gone.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // A test that crashes or is killed for its time must not leave its programs running: they
    // end with the thread that started them (every test starts them from its main thread).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    // The pipes are close-on-exec, but dup2's copies on 0, 1 and 2 are not, so only those survive
    // the exec.
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // execve does not search PATH, so argv[0] must be a path to the program.
    execve(args[0], args.data(), envp.data());
    // 127 is reported when exec fails, as shells do for a missing command.
    _exit(127);
  }
  return pid;
}

int exit_code_of(int status) {
  // A program killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::string& input) {
  auto env_strings = environment_strings(env);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  // A child that quits without reading would raise SIGPIPE on the next write. With the signal
  // ignored, the write just fails and the test goes on. The setting is process-wide.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = start(argv, env_strings, in_pipe[0], out_pipe[1], err_pipe[1]);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A short or failed write just leaves the child with less input.
  ssize_t ignored = write(in_pipe[1], input.data(), input.size());
  (void)ignored;
  // Closing the pipe gives the child end of file on its standard input.
  close(in_pipe[1]);

  ProcessResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buf[8192];
  while (open_count > 0) {
    // A minute with no event on either stream, or a poll error, ends the loop, and the output read
    // so far is kept.
    if (poll(fds, 2, 60'000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is included so that a closed pipe still gets the final read that returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // A read that returns an error is handled like end of file, closing that stream.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = exit_code_of(status);
  return result;
}

std::string launcher_binary() {
  const char* path = std::getenv("BRASK_BINARY");
  if (!path) throw std::runtime_error("BRASK_BINARY is not set");
  return path;
}

Environment launcher_env(const std::filesystem::path& dir) {
  auto run = dir / "run";
  std::filesystem::create_directories(dir / "tmp");
  std::filesystem::create_directories(run);
  // The permissions are replaced with owner-only (0700), as a runtime folder is expected to be
  // private to its user.
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  return {{"HOME", (dir / "home").string()}, {"TMPDIR", (dir / "tmp").string()},
          {"XDG_RUNTIME_DIR", run.string()}, {"XDG_DATA_HOME", std::nullopt},
          {"XDG_CONFIG_HOME", std::nullopt}, {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt}};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = start(argv, environment_strings(env), in_pipe[0], out_pipe[1], err_pipe[1]);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  in_fd_ = in_pipe[1];
  // The reader thread owns the read ends and closes them. It captures `this`, and the destructor
  // joins it before the members go.
  reader_ = std::thread([this, out = out_pipe[0], err = err_pipe[0]] { read_outputs(out, err); });
}

ChildProcess::~ChildProcess() {
  // A zero timeout kills a program that still runs, then reaps it.
  if (!exit_code_) wait(std::chrono::milliseconds(0));
  close_input();
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::read_outputs(int out_fd, int err_fd) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[8192];
  while (open_count > 0) {
    // A timeout of -1 waits without limit. The thread ends only when both streams reach end of
    // file or poll fails.
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // The lock is taken after the read, so a blocking read never keeps waiters out.
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else if (i == 1) {
        err_.append(buf, static_cast<size_t>(n));
      } else {
        // A trailing piece without a newline stays in out_partial_ until its newline arrives.
        out_partial_.append(buf, static_cast<size_t>(n));
        for (auto nl = out_partial_.find('\n'); nl != std::string::npos;
             nl = out_partial_.find('\n')) {
          out_lines_.push_back(out_partial_.substr(0, nl));
          out_partial_.erase(0, nl + 1);
        }
      }
      changed_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  outputs_closed_ = true;
  // Tells waiters that no more lines will come.
  changed_.notify_all();
}

void ChildProcess::write(const std::string& text) {
  ssize_t ignored = ::write(in_fd_, text.data(), text.size());
  (void)ignored;
}

void ChildProcess::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

void ChildProcess::signal(int sig) {
  // Signals only while no exit code is known, so a reaped pid, which may have been reused, is
  // never signalled.
  if (!exit_code_) kill(pid_, sig);
}

std::optional<std::string> ChildProcess::wait_for_line(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Starting at zero lets lines that came before the call match too. Each line is tested once,
  // even across wakeups.
  size_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (; seen < out_lines_.size(); ++seen) {
      if (match(out_lines_[seen])) return out_lines_[seen];
    }
    // Checked after the scan, so lines that arrived before the end are still matched.
    if (outputs_closed_) return std::nullopt;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::vector<std::string> ChildProcess::out_lines() const {
  std::lock_guard lock(mutex_);
  return out_lines_;
}

std::string ChildProcess::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (exit_code_) return *exit_code_;
  int status = 0;
  // A pidfd becomes readable when the program ends: wait on it instead of polling waitpid.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  pollfd p{pidfd, POLLIN, 0};
  // If pidfd_open fails, or the timeout passes with the program still running, SIGKILL is sent so
  // that waitpid below cannot block for long.
  if (pidfd < 0 || poll(&p, 1, static_cast<int>(timeout.count())) <= 0) kill(pid_, SIGKILL);
  if (pidfd >= 0) close(pidfd);
  waitpid(pid_, &status, 0);
  exit_code_ = exit_code_of(status);
  // Joined after reaping: once every holder of the pipes' write ends is gone, the reader sees end
  // of file and returns.
  if (reader_.joinable()) reader_.join();
  return *exit_code_;
}

std::size_t thread_count() {
  std::size_t count = 0;
  // Each entry of /proc/self/task is one thread of this process.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

std::vector<std::pair<pid_t, std::string>> child_processes(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string id = entry.path().filename().string();
    // Only all-digit entries of /proc are processes.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process that ends during the walk leaves an unreadable stat, and it is skipped.
    if (!std::getline(stat, line)) continue;
    // The name sits in parentheses and may hold spaces: the fields after it start at the last.
    auto close = line.rfind(')');
    auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = -1;
    // The first fields after the name are the state and then the parent's pid.
    rest >> state >> ppid;
    if (ppid == parent) found.emplace_back(std::stoi(id), line.substr(open + 1, close - open - 1));
  }
  return found;
}

std::string process_environment(pid_t pid, const std::string& name) {
  // The file holds NUL-separated entries of the environment the process started with.
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string prefix = name + "=";
  for (std::string entry; std::getline(file, entry, '\0');) {
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  }
  // Also returned when the file cannot be read.
  return "(unset)";
}

}  // namespace brask::testing
