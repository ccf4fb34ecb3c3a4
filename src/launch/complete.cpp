/*
 * Brings an instance's game files up to date before a launch: first the assets, then the
 * libraries, then optionally a downloaded Java runtime. Each part is guarded by a marker file in
 * the instance directory that holds the time of its last full check. complete_game_files gives the
 * stage one DownloadState, and every download of the call updates it. It then runs complete_part
 * twice, each time with a lambda that turns the resolved version into download tasks. An asset or
 * library failure returns at once and writes no marker, while a Java failure is only logged.
 */
#include "launch/complete.hpp"

#include "download/batch.hpp"
#include "install/game_files.hpp"
#include "launch/log_targets.hpp"
#include "launch/version_files.hpp"
#include "log/log.hpp"

namespace brask::launch {
namespace {

using Tasks = std::vector<download::DownloadTask>;
using TaskBuilder =
    std::function<std::expected<Tasks, LaunchError>(const version::ResolvedVersion& version)>;

// One part: skipped while its marker is fresh; otherwise the version is read and resolved, its
// tasks built and downloaded, and the marker renewed.
std::expected<void, LaunchError> complete_part(const FileCompletion& request,
                                               std::string_view marker_name, std::string_view what,
                                               const TaskBuilder& build_tasks,
                                               const download::DownloadState& progress,
                                               std::stop_token stop) {
  // The marker sits directly in the instance directory, one file per part, so each part goes fresh
  // or stale on its own.
  auto marker = request.instance_dir / marker_name;
  // When fresh, the part does no reading, resolving or downloading at all; the tests assert that
  // no request reaches the services.
  if (completion_marker_is_fresh(marker, request.clock())) {
    log::info(log_targets::kComplete, "Found file \"{}\", no need to check {} files.", marker_name,
              what);
    return {};
  }
  log::info(log_targets::kComplete, "Checking and completing {} files", what);
  // The version is read and resolved afresh for each part, so assets and libraries each load it. A
  // load error ends the part before any download.
  auto version = load_launch_version(request.dirs, request.runtime);
  if (!version) return std::unexpected(version.error());
  auto tasks = build_tasks(*version);
  if (!tasks) return std::unexpected(tasks.error());
  // The tasks are moved into the download, which updates the shared counters and can be stopped
  // through stop. Its error converts through LaunchError::from; for example, a cancellation
  // becomes Aborted.
  auto downloaded = download::download_files(std::move(*tasks), request.download, progress, stop);
  if (!downloaded) return std::unexpected(LaunchError::from(downloaded.error()));
  log::info(log_targets::kComplete, "Saving {} lock file", what);
  // A marker that cannot be written only means a full check next time.
  (void)write_completion_marker(marker, request.clock());
  return {};
}

// Uses the same marker pattern as complete_part but returns nothing. A failed install leaves the
// marker unwritten, so the next launch tries again.
void complete_mojang_java(const FileCompletion& request, const download::DownloadState& progress,
                          std::stop_token stop) {
  auto marker = request.instance_dir / kJavaRuntimeMarker;
  if (completion_marker_is_fresh(marker, request.clock())) {
    log::info(log_targets::kComplete, "Found file \"{}\", no need to check Java runtime files.",
              kJavaRuntimeMarker);
    return;
  }
  log::info(log_targets::kComplete, "Checking and completing Mojang-provided Java runtime");
  // Installs for the instance's game version into java_places, sharing the counters and the stop
  // token with the other parts.
  auto installed = install::install_mojang_java(request.download, request.runtime.minecraft,
                                                progress, request.java_places, stop);
  if (!installed) {
    // The Java choice falls back to a Java of the machine when this runtime is missing.
    log::warn(log_targets::kComplete, "Failed to ensure the Mojang-provided Java runtime: {}",
              LaunchError::from(installed.error()).display());
    return;
  }
  log::info(log_targets::kComplete, "Saving Java runtime lock file");
  (void)write_completion_marker(marker, request.clock());
}

}  // namespace

std::expected<void, LaunchError> complete_game_files(const FileCompletion& request,
                                                     SharedLaunchStage& stage,
                                                     std::stop_token stop) {
  // Readers of the stage see this one object, so asset, library and Java downloads all count into
  // the same progress.
  download::DownloadState progress;
  stage.set(LaunchStage::complete_files(progress));
  const auto& dirs = request.dirs;

  auto assets = complete_part(
      request, kAssetsMarker, "assets",
      [&](const version::ResolvedVersion& version) -> std::expected<Tasks, LaunchError> {
        // Without an asset index no asset can be listed, so the part fails with InvalidVersionJson
        // naming "assetIndex" before any download.
        if (!version.asset_index) {
          return std::unexpected(LaunchError::invalid_version_json("assetIndex"));
        }
        // Takes stop as well, since listing the assets may fetch the asset index itself; the tests
        // fail there when the index cannot be had.
        auto tasks = install::asset_download_tasks(*version.asset_index, dirs, stop);
        if (!tasks) return std::unexpected(LaunchError::from(tasks.error()));
        return std::move(*tasks);
      },
      progress, stop);
  // Returning here skips the libraries entirely, so an asset failure leaves the library marker as
  // it was.
  if (!assets) return assets;

  auto libraries = complete_part(
      request, kLibrariesMarker, "libraries",
      [&](const version::ResolvedVersion& version) -> std::expected<Tasks, LaunchError> {
        auto tasks = install::library_download_tasks(dirs, version.libraries);
        if (!tasks) return std::unexpected(LaunchError::from(tasks.error()));
        return std::move(*tasks);
      },
      progress, stop);
  if (!libraries) return libraries;

  // Runs only when requested. Its failure never reaches the caller, so the call succeeds once
  // assets and libraries do.
  if (request.mojang_java) complete_mojang_java(request, progress, stop);
  return {};
}

}  // namespace brask::launch
