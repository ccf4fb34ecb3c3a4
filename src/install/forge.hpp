#pragma once

// Forge is installed by its own installer jar from the Forge repository. The libraries its
// version file names are fetched first with the launcher's downloader; then the installer runs
// without its window through a bootstrapper carried in the program: the one for installers
// with a JSON install profile first, the one for old-style installers when the first reports
// failure.

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "install/install_error.hpp"
#include "install/install_event.hpp"
#include "install/loader_installer.hpp"
#include "shared/zip_archive.hpp"
#include "version/libraries.hpp"

namespace brask::install {

// The installer's path on the Forge repository: /net/minecraftforge/forge/<game>-<forge>/
// forge-<game>-<forge>-installer.jar.
std::string forge_installer_path(std::string_view game, std::string_view forge);
// The version id Forge installs as (the launch looks for the same): <game>-forge-<forge>.
std::string forge_version_id(std::string_view game, std::string_view forge);

// Downloads the installer to <temp>/forge-installer-<forge>.jar (checked against the
// repository's SHA-1 when it has one), prefetches its libraries, runs the bootstrappers and
// removes the installer. Fails with `InvalidInstanceConfig` when a version cannot name a file,
// the download's errors, `Io` (the prefetch's failure of the disk, naming its file; a
// bootstrapper could not be written, a path has no absolute form
// or holds the class path separator, Java could not be started, the installer file could not be
// removed), `ForgeInstallerFailed` when neither bootstrapper succeeded, and `Aborted` when
// `stop` ended it (a running installer is killed).
std::expected<void, InstallError> install_forge(std::string_view game, std::string_view forge,
                                                const std::filesystem::path& java,
                                                InstallProgress& progress,
                                                const LoaderPlaces& places,
                                                std::stop_token stop = {});

// The libraries the installer's own `version.json` (at the jar's root) names, resolved as the
// launch resolves them, without those that have no address: the installer writes those itself.
// None when the jar holds no such file or it does not read or resolve.
std::vector<version::ResolvedLibrary> forge_prefetch_libraries(const shared::ZipArchive& installer);

// The libraries the installer's own `version.json` names, fetched into the libraries folder
// (phase prefetchDependencies) before the installer runs. Libraries without an address are the
// installer's to write and are left out. Best effort but for the disk: a failure of the disk
// (`Io` naming its file: no space left, a folder that may not be written) is returned, every
// other failure is dropped.
std::expected<void, InstallError> prefetch_forge_libraries(const std::filesystem::path& installer,
                                                           const std::filesystem::path& data_root,
                                                           InstallProgress& progress,
                                                           std::stop_token stop = {});

// Writes a bootstrapper's bytes to <temp>/forge-install-bootstrapper.jar (replacing it).
std::expected<std::filesystem::path, InstallError> write_forge_install_bootstrapper(
    const std::filesystem::path& temp, std::string_view jar);

// The class path of a bootstrapper run: both files made absolute with their links resolved,
// the bootstrapper first, joined by ":". `Io` when a file has no absolute form or its path
// holds ":" (it would split into two entries).
std::expected<std::string, InstallError> join_classpath(const std::filesystem::path& bootstrapper,
                                                        const std::filesystem::path& installer);

// One run of a bootstrapper: success when a line trimmed is exactly "true" and the exit code
// is 0, otherwise `ForgeInstallerFailed` after an Error line; `Io` and `Aborted` as
// `run_installer` gives them.
std::expected<void, InstallError> run_forge_installer(const std::vector<std::string>& argv,
                                                      InstallProgress& progress,
                                                      std::stop_token stop = {});

}  // namespace brask::install
