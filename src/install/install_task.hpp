#pragma once

// The install of one instance from start to end: the game's files, the game's own Java runtime
// when the user prefers it, the mod loader, the game language, and last the install marker that
// makes the instance list show the instance as installed.

#include <expected>
#include <stop_token>

#include "config/config.hpp"
#include "folder/data_location.hpp"
#include "install/install_error.hpp"
#include "install/install_event.hpp"
#include "instance/records.hpp"
#include "java_runtime/scanner.hpp"
#include "platform/platform_info.hpp"

namespace brask::install {

// Where an install reads and writes, and how it looks for the machine's Java.
struct InstallPlaces {
  folder::DataLocation location;
  platform::PlatformInfo platform;
  java_runtime::ScanOptions java_scan;
};

// The marker's name in the instance folder and its content.
inline constexpr std::string_view kInstallMarker = ".install.lock";
inline constexpr std::string_view kInstallMarkerContent = "ok";

// Installs `instance` with the settings `config` (neither is read from disk), writing each
// step's job into `progress`. The steps run in order and the first failure ends the install
// with its error; what earlier steps wrote stays. The marker is written only once every step
// has passed (a failed language step is only logged): a first install that fails or is stopped
// leaves the instance not installed, and a re-install that does keeps the earlier marker (the
// launch's file check repairs what is missing). An instance id that is not
// one plain folder name inside the instances folder is refused with `Io` before anything is
// fetched. A stop ends the install at its next check with `Aborted`, marker unwritten.
std::expected<void, InstallError> run_install_task(const config::Config& config,
                                                   const instance::Instance& instance,
                                                   InstallProgress& progress,
                                                   const InstallPlaces& places,
                                                   std::stop_token stop = {});

}  // namespace brask::install
