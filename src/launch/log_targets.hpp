#pragma once

// The targets this component writes its log lines under. The texts are what a reader of the log
// filters on: they stay as they are.

#include <string_view>

namespace brask::launch::log_targets {

// The launch task, its plugin, the startup script and the game's output.
inline constexpr std::string_view kLaunch = "launch";
// The check and completion of the game's files before a launch.
inline constexpr std::string_view kComplete = "launch::complete";
// The authentication agent and the server metadata it is given.
inline constexpr std::string_view kAuthlibInjector = "launch::authlib_injector";
// The memory sizes chosen for the game.
inline constexpr std::string_view kOptions = "launch::options";
// The argument list and the natives it puts on the class path.
inline constexpr std::string_view kArguments = "launch::arguments";

}  // namespace brask::launch::log_targets
