#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::instance::log_targets {

// The instances: listing, store, play time, the runtime a task logs.
inline constexpr std::string_view kInstance = "instance";

}  // namespace brask::instance::log_targets
