#pragma once

// One launch from start to end: the game files completed under their markers, the version and
// the Java chosen, the memory sized, the arguments built, the startup script written and run,
// the game's start awaited, the after-launch command run and the launch recorded.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>

#include "config/config.hpp"
#include "folder/data_location.hpp"
#include "instance/records.hpp"
#include "java_runtime/scanner.hpp"
#include "launch/launch_error.hpp"
#include "launch/launch_stage.hpp"
#include "launch/markers.hpp"
#include "launch/output_monitor.hpp"
#include "platform/platform_info.hpp"
#include "shared/calendar.hpp"

namespace brask::launch {

// Where a launch reads and writes, how it looks for the machine's Java, and its clocks.
struct LaunchPlaces {
  folder::DataLocation location;
  platform::PlatformInfo platform;
  java_runtime::ScanOptions java_scan;
  // How long the launch waits for the game to print its LWJGL version.
  std::chrono::milliseconds start_wait = std::chrono::seconds(20);
  UnixClock clock = shared::system_unix_seconds;  // the completion markers'
};

// Launches `instance` with the settings `config` (neither is read from disk) and its
// `current_account`, writing each step's stage into `stage`; the game's monitor (registered in
// `monitors`) keeps moving it after the call has returned. Answers the game's process id once
// the game has printed its LWJGL version or `start_wait` has passed while it runs; a game that
// ends before printing it fails the launch with `GameExitedEarly` and its last lines.
// The first failing step ends the launch with its error; nothing is undone. A stop ends it at
// its next check with `Aborted`: before the game has started no game starts, afterwards the
// game runs on and the launch is not recorded.
std::expected<std::uint32_t, LaunchError> run_launch_task(
    const config::Config& config, const instance::Instance& instance,
    const std::shared_ptr<SharedLaunchStage>& stage, const LaunchPlaces& places,
    GameMonitors& monitors, std::stop_token stop = {});

}  // namespace brask::launch
