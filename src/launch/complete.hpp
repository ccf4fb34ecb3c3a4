#pragma once

// File completion before a launch: the assets, the libraries and, when wanted, the downloaded
// Java runtime of the instance's version are checked and whatever is missing or damaged is
// fetched, each part skipped while its completion marker is fresh.

#include <expected>
#include <filesystem>
#include <stop_token>

#include "config/download_config.hpp"
#include "install/mojang_java.hpp"
#include "instance/records.hpp"
#include "launch/launch_error.hpp"
#include "launch/launch_stage.hpp"
#include "launch/markers.hpp"
#include "shared/calendar.hpp"
#include "version/resolve.hpp"

namespace brask::launch {

struct FileCompletion {
  std::filesystem::path instance_dir;  // where the markers are
  version::GameDirs dirs;
  instance::InstanceRuntime runtime;
  config::DownloadConfig download;
  // Whether the downloaded Java runtime is checked too: the user prefers it and the instance
  // names no Java of its own.
  bool mojang_java = false;
  install::JavaInstallPlaces java_places;
  UnixClock clock = shared::system_unix_seconds;
};

// Sets the stage to `CompleteFiles` with fresh counters, which every download of the call
// shares, then completes the assets and the libraries (each read and resolves the version
// afresh; a failure ends the call with its error and writes no marker) and, when asked, the
// Java runtime (a failure there is a Warn line and the launch goes on). Logs under
// "launch::complete".
std::expected<void, LaunchError> complete_game_files(const FileCompletion& request,
                                                     SharedLaunchStage& stage,
                                                     std::stop_token stop = {});

}  // namespace brask::launch
