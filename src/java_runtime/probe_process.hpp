#pragma once

// A short-lived child process whose two outputs are collected: the Java probe. It runs from an
// argument vector with nothing on its standard input, in a process group of its own, and is
// killed with everything it started in that group when its time is up or the caller stops.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace brask::java_runtime {

struct ProbeLimits {
  // A probe running longer than this is killed (exactly this long still waits).
  std::chrono::milliseconds timeout{10'000};
  // Kept of each output; the rest is read and dropped, so a child printing without end still
  // never blocks on a full pipe and ends by its timeout.
  std::size_t max_output = 1 << 20;
};

struct ProbeRun {
  enum class End {
    exited,        // the outputs are whole (up to the cap)
    start_failed,  // `error` says why
    wait_failed,   // `error` says why
    timed_out,     // killed and reaped
    stopped,       // the caller's stop; killed and reaped
  };
  End end = End::exited;
  std::string out;  // raw bytes, not checked for UTF-8
  std::string err;
  std::string error;
};

// Runs `argv` (argv[0] is the program's path, not looked up on PATH) to its end.
ProbeRun run_probe_process(const std::vector<std::string>& argv, const ProbeLimits& limits,
                           std::stop_token stop);

}  // namespace brask::java_runtime
