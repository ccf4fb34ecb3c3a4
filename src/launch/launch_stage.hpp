#pragma once

// Where a launch stands: the stage the launch's steps and the game-output monitor write, the
// progress reporter sends as a `LaunchEvent`, and the launch waits on until the game has
// started.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "download/records.hpp"
#include "shared/json.hpp"

namespace brask::launch {

// The stages in their order; the number is the position.
enum class LaunchJob {
  Prepare,
  InstallAuthlibInjector,
  CompleteFiles,
  GenerateScriptlet,
  WaitForLaunch,
  LogSettingUser,
  LogLwjglVersion,
  LogOpenALLoaded,
  LogTextureLoaded,
  kCount,
};

// One stage. The two download stages carry the live counters of their download (a handle, not
// a copy): each report shows them as they stand.
struct LaunchStage {
  LaunchJob job = LaunchJob::Prepare;
  download::DownloadState progress;  // InstallAuthlibInjector, CompleteFiles

  static LaunchStage of(LaunchJob job) { return {job, {}}; }
  static LaunchStage install_authlib_injector(download::DownloadState state) {
    return {LaunchJob::InstallAuthlibInjector, std::move(state)};
  }
  static LaunchStage complete_files(download::DownloadState state) {
    return {LaunchJob::CompleteFiles, std::move(state)};
  }

  int number() const { return static_cast<int>(job); }
  bool has_progress() const {
    return job == LaunchJob::InstallAuthlibInjector || job == LaunchJob::CompleteFiles;
  }
};

// "Prepare", "InstallAuthlibInjector", ...
std::string_view launch_job_name(LaunchJob job);

// The `LaunchEvent`: {"job": <name>} and, for the two download stages only, "progress" with the
// `DownloadState` record after it; never a null "progress".
Json launch_event_to_json(const LaunchStage& stage);

// How a started game ended, as its monitor saw it.
struct GameExit {
  std::string status;              // "exit code: 1", "signal: 9 (SIGKILL)"
  std::vector<std::string> lines;  // its last lines of output, the access token masked
};

// One launch's stage, shared by its steps, the reporter and the output monitor; a writer
// replaces it whole. The monitor also notes there how the game ended, so that a launch that
// waits for its game's start learns at once of a game that will never start.
class SharedLaunchStage {
 public:
  void set(LaunchStage stage) {
    {
      std::lock_guard lock(mutex_);
      stage_ = std::move(stage);
    }
    changed_.notify_all();
  }
  void set(LaunchJob job) { set(LaunchStage::of(job)); }
  LaunchStage snapshot() const {
    std::lock_guard lock(mutex_);
    return stage_;
  }
  int number() const {
    std::lock_guard lock(mutex_);
    return stage_.number();
  }
  Json to_json() const { return launch_event_to_json(snapshot()); }

  void set_game_exit(GameExit exit) {
    {
      std::lock_guard lock(mutex_);
      exit_ = std::move(exit);
    }
    changed_.notify_all();
  }
  std::optional<GameExit> game_exit() const {
    std::lock_guard lock(mutex_);
    return exit_;
  }

  // Waits until the stage is `job` or a later one, the game has ended, the deadline passes or
  // `stop` is raised; true when the stage was reached.
  bool wait_for(LaunchJob job, std::chrono::steady_clock::time_point deadline,
                std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    auto reached = [&] { return stage_.number() >= static_cast<int>(job); };
    changed_.wait_until(lock, stop, deadline, [&] { return reached() || exit_.has_value(); });
    return reached();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  LaunchStage stage_;
  std::optional<GameExit> exit_;
};

}  // namespace brask::launch
