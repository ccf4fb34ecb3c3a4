#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::java_runtime::log_targets {

// The scan of the machine's Java installations and the probe of each.
inline constexpr std::string_view kScanner = "java_runtime::scanner";
// The choice of a Java for a task.
inline constexpr std::string_view kResolve = "java_runtime::resolve";

}  // namespace brask::java_runtime::log_targets
