#pragma once

// A child process the launcher runs to its end while it reads what the child prints: the Java
// probes and the mod-loader installers. It runs from an argument vector (no shell), with
// standard input from /dev/null and none of the launcher's other descriptors, in a process
// group of its own with default signals, so that a kill at its time limit or at the caller's
// stop also reaches whatever it started in that group. The child is always reaped.
//
// Children that run beside the launcher (the game, the after-launch command, what the opener
// starts) are started by `spawn_child`; those left to run are reaped by `reap_when_ended`.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brask::shared {

enum class ChildStream { out, err };

// Receives the child's output as it comes, in pieces of any size, on the calling thread.
using ChildOutput = std::function<void(ChildStream stream, std::string_view bytes)>;

struct ChildOptions {
  // A child running longer than this is killed (exactly this long still waits); none: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // Standard error is read like standard output; otherwise the child writes to the launcher's.
  bool capture_stderr = true;
  // Told the child's process id once it runs, before any output (for log lines).
  std::function<void(int pid)> on_start;
};

struct ChildRun {
  enum class End {
    exited,        // its outputs were read to their end (or to the child's exit)
    start_failed,  // `error` says why
    wait_failed,   // `error` says why
    timed_out,     // killed and reaped
    stopped,       // the caller's stop; killed and reaped
  };
  End end = End::exited;
  int status = 0;  // the wait status of an exited child
  std::string error;

  // The exit code of a child that ended by itself; none when it was killed by a signal or did
  // not end on its own.
  std::optional<int> exit_code() const;
};

// Runs `argv` (argv[0] is the program's path, not looked up on PATH) to its end, handing its
// output to `output`. Once the child has exited, what is left in the pipes is read and a
// descendant still holding them is not waited for.
ChildRun run_child(const std::vector<std::string>& argv, const ChildOptions& options,
                   std::stop_token stop, const ChildOutput& output);

// How a child that runs beside the launcher (not waited for by `spawn_child`) is started. Its
// standard input is /dev/null and it holds none of the launcher's descriptors but those given.
struct SpawnOptions {
  // argv[0] is looked up on PATH when it holds no "/".
  bool search_path = false;
  // A session of its own: no controlling terminal, and no signal meant for the launcher's
  // process group or terminal reaches it, so it may outlive the launcher.
  bool new_session = false;
  // Standard output and standard error go into one pipe whose read end the caller gets;
  // otherwise both go to /dev/null.
  bool pipe_output = false;
  // Instead of a pipe, standard output and standard error go into one unlinked file in memory
  // (`kChildOutputFileSize`; read back with `written_tail`). What the child leaves running
  // writes on into it once the caller has let go, where a pipe's closed read end would end it
  // at its next line.
  bool file_output = false;
};

// What an output file holds at most: a write past it fails whole ("Operation not permitted":
// the file's size is sealed) rather than take more memory (a browser left running may print for
// days); none is ever ended for writing.
inline constexpr std::size_t kChildOutputFileSize = std::size_t{1} << 20;

struct SpawnedChild {
  int pid = -1;
  // The pipe's read end or the output file (close-on-exec), the caller's to close; -1 without
  // `pipe_output` or `file_output`.
  int output = -1;
};

// Starts `argv` with default signal dispositions and an empty signal mask. The caller reaps
// the child. Fails with the system's text when the program cannot be started.
std::expected<SpawnedChild, std::string> spawn_child(const std::vector<std::string>& argv,
                                                     const SpawnOptions& options);

// The end of what the children holding `fd` (an output file of `file_output`) wrote into it: at
// most `most` bytes, from the first whole line in them when more was written.
std::string written_tail(int fd, std::size_t most);

// Waits for the child `pid` to end, at most `timeout` and less once `stop` is requested: its
// wait status once ended and reaped; none while it still runs (or when it is not ours to reap).
std::optional<int> wait_for_exit(int pid, std::chrono::milliseconds timeout,
                                 const std::stop_token& stop);

// Leaves the child `pid` to run and reaps it once it ends, whatever it started still running,
// so it never lingers as a zombie. One thread watches all such children, only while there are
// any.
void reap_when_ended(int pid);

// Starts `argv` as `spawn_child` does, with its outputs to /dev/null, and leaves it to run,
// reaped by `reap_when_ended`. Fails with the system's text when the program cannot be started.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                SpawnOptions options);

// Cuts a byte stream into lines at each line feed (kept out of the line), keeping at most
// `max_line` bytes of each: the rest of a longer line is read and dropped, so a child printing
// without line ends holds no more than that.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line) : max_line_(max_line) {}
  // Hands each line completed by `bytes` to `line`.
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& line);
  // Hands the last line, when the stream ended without a line feed.
  void finish(const std::function<void(std::string_view)>& line);

 private:
  std::size_t max_line_;
  std::string pending_;
  bool started_ = false;  // something of the current line has been read
};

}  // namespace brask::shared
