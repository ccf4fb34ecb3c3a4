#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::music::log_targets {

// The music folder's list.
inline constexpr std::string_view kMusic = "music";

}  // namespace brask::music::log_targets
