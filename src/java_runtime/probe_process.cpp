/*
 * Runs the probe's argv through the shared child-process runner under the given timeout and stop
 * token. Each of the two outputs is kept up to max_output bytes.
 */
#include "java_runtime/probe_process.hpp"

#include <algorithm>

namespace brask::java_runtime {

ProbeRun run_probe_process(const std::vector<std::string>& argv, const ProbeLimits& limits,
                           std::stop_token stop) {
  ProbeRun run;
  auto keep = [&](shared::ChildStream stream, std::string_view bytes) {
    std::string& kept = stream == shared::ChildStream::out ? run.out : run.err;
    // With max_output 4096 and 4000 kept, a 200-byte chunk leaves room 96. Later chunks get 0 and
    // are dropped, while the pipe is still read. The std::min keeps the subtraction from wrapping.
    auto room = limits.max_output - std::min(limits.max_output, kept.size());
    kept.append(bytes.substr(0, room));
  };
  shared::ChildOptions options;
  options.timeout = limits.timeout;
  auto child = shared::run_child(argv, options, std::move(stop), keep);
  run.end = child.end;
  run.error = std::move(child.error);
  return run;
}

}  // namespace brask::java_runtime
