#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::log::log_targets {

// The log file itself: what stood at its name and was put out of the way.
inline constexpr std::string_view kLog = "log";

}  // namespace brask::log::log_targets
