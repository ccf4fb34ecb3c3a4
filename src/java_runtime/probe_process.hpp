#pragma once

// The Java probe's child process: both outputs collected up to a cap, killed with everything it
// started when its time is up or the caller stops (see shared/child_process.hpp).

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "shared/child_process.hpp"

namespace brask::java_runtime {

struct ProbeLimits {
  // A probe running longer than this is killed (exactly this long still waits).
  std::chrono::milliseconds timeout{10'000};
  // Kept of each output; the rest is read and dropped, so a child printing without end still
  // never blocks on a full pipe and ends by its timeout.
  std::size_t max_output = 1 << 20;
};

struct ProbeRun {
  // `exited`: the outputs are whole (up to the cap).
  using End = shared::ChildRun::End;
  End end = End::exited;
  std::string out;  // raw bytes, not checked for UTF-8
  std::string err;
  std::string error;
};

// Runs `argv` (argv[0] is the program's path, not looked up on PATH) to its end.
ProbeRun run_probe_process(const std::vector<std::string>& argv, const ProbeLimits& limits,
                           std::stop_token stop);

}  // namespace brask::java_runtime
