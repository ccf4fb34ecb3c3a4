#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::app::log_targets {

// The launcher's start, its window and its end.
inline constexpr std::string_view kLauncher = "brask_launcher";
// The data folder's preparation at start.
inline constexpr std::string_view kFolder = "folder";

}  // namespace brask::app::log_targets
