#pragma once

// The progress record of an install, `InstallEvent`, and the slot the install's steps write it
// into while the progress reporter reads it.

#include <mutex>
#include <string>

#include "download/records.hpp"
#include "shared/json.hpp"

namespace brask::install {

// Where a mod loader's install stands. A download phase carries the live counters of the
// download it runs; `RunInstaller` the installer's latest output line.
struct ModLoaderProgress {
  enum class Phase { Prepare, DownloadInstaller, PrefetchDependencies, RunInstaller, kCount };
  Phase phase = Phase::Prepare;
  download::DownloadState download;  // DownloadInstaller, PrefetchDependencies
  std::string message;               // RunInstaller

  static ModLoaderProgress prepare() { return {}; }
  static ModLoaderProgress download_installer(download::DownloadState state) {
    return {Phase::DownloadInstaller, std::move(state), {}};
  }
  static ModLoaderProgress prefetch_dependencies(download::DownloadState state) {
    return {Phase::PrefetchDependencies, std::move(state), {}};
  }
  static ModLoaderProgress run_installer(std::string line) {
    return {Phase::RunInstaller, {}, std::move(line)};
  }
};

enum class InstallJob { Prepare, InstallGame, InstallJava, InstallModLoader, kCount };

// The job an install runs now, with its progress: the game files' and the Java runtime's
// downloads carry their live counters, the mod loader its own phases.
struct InstallEvent {
  InstallJob job = InstallJob::Prepare;
  download::DownloadState download;  // InstallGame, InstallJava
  ModLoaderProgress loader;          // InstallModLoader

  static InstallEvent prepare() { return {}; }
  static InstallEvent install_game(download::DownloadState state) {
    return {InstallJob::InstallGame, std::move(state), {}};
  }
  static InstallEvent install_java(download::DownloadState state) {
    return {InstallJob::InstallJava, std::move(state), {}};
  }
  static InstallEvent install_mod_loader(ModLoaderProgress progress) {
    return {InstallJob::InstallModLoader, {}, std::move(progress)};
  }
};

// {"phase": "prepare"}, {"phase": "downloadInstaller", "detail": <DownloadState>},
// {"phase": "runInstaller", "detail": {"message": <line>}}: the tag first, no value key for a
// phase without one.
Json mod_loader_progress_to_json(const ModLoaderProgress& progress);
// {"job": "Prepare"}, {"job": "InstallGame", "progress": <DownloadState>}, ...: the counters as
// they are at the moment of writing.
Json install_event_to_json(const InstallEvent& event);

// The install's current event, replaced whole by the steps and read by the progress reporter.
class InstallProgress {
 public:
  void set(InstallEvent event) {
    std::lock_guard lock(mutex_);
    event_ = std::move(event);
  }
  void set_mod_loader(ModLoaderProgress progress) {
    set(InstallEvent::install_mod_loader(std::move(progress)));
  }
  InstallEvent snapshot() const {
    std::lock_guard lock(mutex_);
    return event_;
  }
  Json to_json() const { return install_event_to_json(snapshot()); }

 private:
  mutable std::mutex mutex_;
  InstallEvent event_;
};

}  // namespace brask::install
