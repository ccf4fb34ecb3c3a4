#pragma once

// One candidate executable turned into a `JavaRuntime`: its installation's `release` file and
// one run of the runtime showing its settings.

#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "java_runtime/probe_process.hpp"
#include "java_runtime/records.hpp"

namespace brask::java_runtime {

// Whether a regular file is at `path` (links followed); errors count as no.
bool regular_file_exists(const std::filesystem::path& path);

// `executable` is a canonical path; `managed` the folders whose runtimes the launcher itself
// keeps. Nothing when neither source gives a version with a major; a record with `is_valid`
// false when only the `release` file answered. Never fails: problems are logged.
std::optional<JavaRuntime> inspect_java_candidate(const std::filesystem::path& executable,
                                                  const std::vector<std::filesystem::path>& managed,
                                                  const ProbeLimits& limits = {},
                                                  std::stop_token stop = {});

}  // namespace brask::java_runtime
