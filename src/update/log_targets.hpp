#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::update::log_targets {

// The self-updater and its plugin.
inline constexpr std::string_view kUpdate = "update";

}  // namespace brask::update::log_targets
