/*
 * Installs NeoForge in three steps. It fetches the installer jar from the NeoForge repository
 * under a random name in the temporary folder, runs it with the given Java against the data root,
 * and deletes it again. neoforge_installer_path builds the repository path that install_neoforge
 * downloads. The run's result, which uses a line check on the installer's output, decides success.
 * The version is checked first, because it becomes part of a path.
 */
#include "install/neoforge.hpp"

#include <fmt/format.h>

#include <system_error>

#include "http/url.hpp"
#include "install/log_targets.hpp"
#include "install/services.hpp"
#include "log/log.hpp"
#include "shared/paths.hpp"
#include "shared/uuid.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
using Kind = InstallError::Kind;

// Any output line that contains this text is taken as the installer reporting success.
constexpr std::string_view kSuccessLine = "Successfully installed client into launcher";

}  // namespace

// Each part goes through path_segment, so a version keeps to one segment. For example, "21.1.77"
// gives /releases/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar.
std::string neoforge_installer_path(std::string_view neoforge) {
  return "/releases/net/neoforged/neoforge/" + http::path_segment(neoforge) + "/" +
         http::path_segment(fmt::format("neoforge-{}-installer.jar", neoforge));
}

std::expected<void, InstallError> install_neoforge(std::string_view neoforge, const fs::path& java,
                                                   InstallProgress& progress,
                                                   const LoaderPlaces& places,
                                                   std::stop_token stop) {
  // The launch finds the installed version by a folder name made of the version.
  if (!shared::is_plain_component(neoforge)) {
    log::error(log_targets::kNeoforge, "The neoforge version {} cannot name a file", neoforge);
    return std::unexpected(InstallError::of(Kind::InvalidInstanceConfig));
  }
  log::info(log_targets::kNeoforge, "Start downloading the neoforge installer");
  std::string url = service_url(kNeoforgeMaven, neoforge_installer_path(neoforge));
  // Each install gets a fresh random name, and the file is removed again after the run.
  fs::path installer = places.temp / (shared::random_uuid_v4() + ".jar");
  if (auto downloaded =
          download_loader_installer(log_targets::kNeoforge, url, installer, progress, stop);
      !downloaded) {
    return downloaded;
  }
  log::info(log_targets::kNeoforge, "Running installer with {}", java.string());
  InstallerOutput output{
      log_targets::kNeoforge,
      [](std::string_view line) { return line.find(kSuccessLine) != std::string_view::npos; },
      "Successfully ran the neoforge installer"};
  auto run = run_installer(
      {java.string(), "-jar", installer.string(), "--installClient", places.data_root.string()},
      output, progress, std::move(stop));
  // A run that could not be started or waited for leaves the installer to the temporary
  // folder's removal at exit.
  if (!run && run.error().kind == Kind::Io) return std::unexpected(run.error());
  // Any other failed run, Aborted included, still has its installer removed first. If the removal
  // fails, that error is returned instead of the run's own.
  std::error_code ec;
  fs::remove(installer, ec);
  if (ec) return std::unexpected(InstallError::io(ec, installer));
  if (!run) return std::unexpected(run.error());
  if (run->succeeded()) return {};
  log::error(log_targets::kNeoforge, "Failed to ran neoforge installer");
  return std::unexpected(InstallError::of(Kind::NeoforgeInstallerFailed));
}

}  // namespace brask::install
