#pragma once

// NeoForge is installed by its own installer jar from the NeoForge repository, run directly
// with "--installClient" into the shared game folder: no bootstrapper, no prefetch. The
// installer names the installed version itself (the launch looks for "neoforge-<version>").

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "install/install_error.hpp"
#include "install/install_event.hpp"
#include "install/loader_installer.hpp"

namespace brask::install {

// /releases/net/neoforged/neoforge/<version>/neoforge-<version>-installer.jar
std::string neoforge_installer_path(std::string_view neoforge);

// Downloads the installer to <temp>/<random UUID>.jar (checked against the repository's SHA-1
// when it has one), runs `java -jar <installer> --installClient <data root>` and removes the
// installer. Success needs a line containing "Successfully installed client into launcher"
// and the exit code 0, otherwise `NeoforgeInstallerFailed`. Also fails with
// `InvalidInstanceConfig` for a version that is not one plain name, the download's errors,
// `Io` (Java not started or not waited for, the installer not removed) and `Aborted` when
// `stop` ended it (the installer is killed).
std::expected<void, InstallError> install_neoforge(std::string_view neoforge,
                                                   const std::filesystem::path& java,
                                                   InstallProgress& progress,
                                                   const LoaderPlaces& places,
                                                   std::stop_token stop = {});

}  // namespace brask::install
