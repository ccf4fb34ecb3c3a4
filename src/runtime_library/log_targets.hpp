#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::runtime_library::log_targets {

// The downloads of a library from its sources.
inline constexpr std::string_view kRuntimeLibrary = "runtime_library";

}  // namespace brask::runtime_library::log_targets
