#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::statistics::log_targets {

// The launch statistics.
inline constexpr std::string_view kStatistics = "statistics";

}  // namespace brask::statistics::log_targets
