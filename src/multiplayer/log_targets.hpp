#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::multiplayer::log_targets {

// The room session and its events.
inline constexpr std::string_view kMultiplayer = "multiplayer";
// The room commands.
inline constexpr std::string_view kQuorrel = "multiplayer::quorrel";

}  // namespace brask::multiplayer::log_targets
