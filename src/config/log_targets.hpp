#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::config::log_targets {

// The settings file: read, reset, set aside, saved.
inline constexpr std::string_view kConfig = "config";

}  // namespace brask::config::log_targets
