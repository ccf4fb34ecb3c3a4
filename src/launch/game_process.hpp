#pragma once

// The processes a launch starts: the startup script, run with bash, whose process becomes the
// game, and the user's after-launch command. Both run in sessions of their own with standard
// input from /dev/null and none of the launcher's descriptors (its single-instance socket, log
// file and connections), so they outlive the launcher and no signal meant for it reaches them.

#include <expected>
#include <filesystem>
#include <string>

#include "launch/launch_error.hpp"
#include "launch/output_monitor.hpp"

namespace brask::launch {

// Starts "bash <script>" with both outputs in one pipe, for the output monitor. `Io` when it
// cannot be started.
std::expected<GameProcess, LaunchError> start_startup_script(const std::filesystem::path& script);

// Starts "sh -c <command>" (an empty command too) with its outputs to /dev/null and does not
// wait for it; a thread of its own reaps it once it ends. A failure to start is ignored.
void run_after_launch_command(const std::string& command);

}  // namespace brask::launch
