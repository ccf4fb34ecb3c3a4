#pragma once

// The install's one call for an instance's mod loader, after the game files and the Java
// runtime are in place.

#include <expected>
#include <filesystem>
#include <stop_token>

#include "install/install_error.hpp"
#include "install/install_event.hpp"
#include "install/loader_installer.hpp"
#include "instance/records.hpp"

namespace brask::install {

// Installs the runtime's loader (its version used as it is) into the shared game folder:
// Fabric and Quilt store their profile; Forge and NeoForge run their installer with `java`,
// setting the loader's phases in `progress`. `InstanceBroken` when the runtime names no loader
// type, or no loader version; otherwise the loader's own result.
std::expected<void, InstallError> install_mod_loader(const instance::InstanceRuntime& runtime,
                                                     const std::filesystem::path& java,
                                                     InstallProgress& progress,
                                                     const LoaderPlaces& places,
                                                     std::stop_token stop = {});

}  // namespace brask::install
