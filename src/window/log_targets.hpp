#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::window::log_targets {

// The window, its icon and the page's fonts.
inline constexpr std::string_view kWindow = "shell::window";

}  // namespace brask::window::log_targets
