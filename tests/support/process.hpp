#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brask::testing {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program with the given environment (entries replace or, with nullopt, remove the
// parent's), feeds `input` to its standard input and closes it, and collects both outputs.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::string& input);

// The launcher binary under test (from the environment CTest sets).
std::string launcher_binary();

using Environment = std::map<std::string, std::optional<std::string>>;

// How many threads this process runs now.
std::size_t thread_count();

// The processes whose parent is `parent`: their ids and names (as /proc/<id>/comm gives them,
// at most 15 characters).
std::vector<std::pair<pid_t, std::string>> child_processes(pid_t parent);

// The value of `name` in the environment a process started with; "(unset)" without it.
std::string process_environment(pid_t pid, const std::string& name);

// The environment of a launcher run below `dir`: HOME, TMPDIR and a private XDG_RUNTIME_DIR
// there (so parallel runs never meet through the single-instance socket), no display and no
// XDG data or config folders of the caller's session.
Environment launcher_env(const std::filesystem::path& dir);

// A program that keeps running while the test talks to it: standard input stays open until
// `close_input`, both outputs are collected line by line as they come.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const Environment& env);
  ~ChildProcess();  // kills the program if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void write(const std::string& text);
  void close_input();
  void signal(int sig);

  // The first standard-output line that satisfies `match`, waiting up to `timeout`; nullopt when
  // the time runs out or the program ends first.
  std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout);
  std::vector<std::string> out_lines() const;
  std::string err() const;

  // Waits for the end (up to `timeout`, then kills it); the exit code, 128 + signal when killed.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  void read_outputs(int out_fd, int err_fd);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  std::optional<int> exit_code_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> out_lines_;
  std::string out_partial_;
  std::string err_;
  bool outputs_closed_ = false;
};

}  // namespace brask::testing
