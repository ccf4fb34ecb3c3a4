/*
 * Installs Forge by downloading its installer jar, prefetching the libraries its version file
 * names, then running the installer headless through a bootstrapper jar held in the program. Java
 * runs each bootstrapper with a class path of the bootstrapper followed by the installer.
 * `install_forge` fixes the order: check the version names, download, prefetch, try the
 * bootstrapper for JSON-profile installers, and only when that reports `ForgeInstallerFailed` try
 * the legacy one with the target id. Each attempt writes its bootstrapper to the temporary folder
 * and removes it again, and the installer is removed at the end whatever the result.
 */
#include "install/forge.hpp"

#include <fmt/format.h>

#include <system_error>

#include "http/url.hpp"
#include "install/forge_bootstrappers.hpp"
#include "install/log_targets.hpp"
#include "install/services.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
using Kind = InstallError::Kind;

// Both attempts use this one name, so the second bootstrapper replaces the first; `attempt`
// removes it after each run.
constexpr std::string_view kBootstrapperFile = "forge-install-bootstrapper.jar";

// One bootstrapper and how it is started.
struct Bootstrapper {
  std::string_view jar;
  std::string_view main_class;
  // Appended after the main class: the modern bootstrapper gets the data root, the legacy one the
  // data root and the version id.
  std::vector<std::string> arguments;
};

// Writes the bootstrapper, runs it with the installer on its class path and removes it again.
std::expected<void, InstallError> attempt(const Bootstrapper& bootstrapper,
                                          const fs::path& installer, const fs::path& java,
                                          InstallProgress& progress, const LoaderPlaces& places,
                                          std::stop_token stop) {
  auto file = write_forge_install_bootstrapper(places.temp, bootstrapper.jar);
  if (!file) return std::unexpected(file.error());
  auto classpath = join_classpath(*file, installer);
  if (!classpath) return std::unexpected(classpath.error());
  std::vector<std::string> argv{java.string(), "-cp", *classpath,
                                std::string(bootstrapper.main_class)};
  argv.insert(argv.end(), bootstrapper.arguments.begin(), bootstrapper.arguments.end());
  // The result is held rather than returned, so the bootstrapper is removed whether the run
  // succeeded, failed or was cancelled.
  auto result = run_forge_installer(argv, progress, std::move(stop));
  std::error_code ec;
  fs::remove(*file, ec);
  // A failed removal replaces the run's result, even a successful one.
  if (ec) return std::unexpected(InstallError::io(ec, *file));
  return result;
}

// Only a run that reported failure counts; `Io` or `Aborted` errors never lead to the second
// bootstrapper.
bool is_forge_failure(const std::expected<void, InstallError>& result) {
  return !result && result.error().kind == Kind::ForgeInstallerFailed;
}

}  // namespace

std::string forge_installer_path(std::string_view game, std::string_view forge) {
  // For game "1.20.1" and forge "47.2.0" this gives
  // /net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar, with each segment
  // passed through `http::path_segment`.
  auto full = fmt::format("{}-{}", game, forge);
  return "/net/minecraftforge/forge/" + http::path_segment(full) + "/" +
         http::path_segment(fmt::format("forge-{}-installer.jar", full));
}

std::string forge_version_id(std::string_view game, std::string_view forge) {
  // "1.20.1" and "47.2.0" give "1.20.1-forge-47.2.0".
  return fmt::format("{}-forge-{}", game, forge);
}

std::expected<fs::path, InstallError> write_forge_install_bootstrapper(const fs::path& temp,
                                                                       std::string_view jar) {
  fs::path file = temp / kBootstrapperFile;
  std::error_code ec;
  // The temporary folder may not exist yet, so it is created before the write.
  fs::create_directories(temp, ec);
  if (ec) return std::unexpected(InstallError::io(ec, temp));
  if (auto written = shared::atomic_write(file, jar); !written) {
    return std::unexpected(InstallError::io(written.error(), file));
  }
  return file;
}

std::expected<std::string, InstallError> join_classpath(const fs::path& bootstrapper,
                                                        const fs::path& installer) {
  std::string joined;
  // Bootstrapper first, then installer. `canonical` fails for a missing file, and that failure
  // comes back as `Io` naming the file.
  for (const fs::path* file : {&bootstrapper, &installer}) {
    std::error_code ec;
    fs::path absolute = fs::canonical(*file, ec);
    if (ec) return std::unexpected(InstallError::io(ec, *file));
    std::string text = absolute.string();
    // Java would read a ':' inside a path as the start of another class path entry, so such a path
    // is refused.
    if (text.find(':') != std::string::npos) {
      return std::unexpected(InstallError::of(
          Kind::Io,
          fmt::format("The path {} holds \":\", which separates class path entries", text)));
    }
    if (!joined.empty()) joined += ':';
    joined += text;
  }
  return joined;
}

std::expected<void, InstallError> run_forge_installer(const std::vector<std::string>& argv,
                                                      InstallProgress& progress,
                                                      std::stop_token stop) {
  // Output lines are logged under the forge target. The predicate marks the line that counts as
  // success, and the third value is the message logged for it. The run's `succeeded()` decides the
  // outcome.
  InstallerOutput output{log_targets::kForge, [](std::string_view line) { return line == "true"; },
                         "Successfully ran the forge installer"};
  auto run = run_installer(argv, output, progress, std::move(stop));
  // A failure to start Java or a cancel comes back unchanged as `Io` or `Aborted`, never as
  // `ForgeInstallerFailed`, so it does not trigger the fallback.
  if (!run) return std::unexpected(run.error());
  if (run->succeeded()) return {};
  log::error(log_targets::kForge, "Failed to run forge installer");
  return std::unexpected(InstallError::of(Kind::ForgeInstallerFailed));
}

std::expected<void, InstallError> install_forge(std::string_view game, std::string_view forge,
                                                const fs::path& java, InstallProgress& progress,
                                                const LoaderPlaces& places, std::stop_token stop) {
  // The version names the installer's file and, with the game version, the installed
  // version's folder.
  std::string id = forge_version_id(game, forge);
  // The installer's temporary file name and the version folder are both built from these, so "..",
  // "../47.2.0" or a game version with "/" is refused before any download.
  if (!shared::is_plain_component(forge) || !shared::is_plain_component(id)) {
    log::error(log_targets::kForge, "The forge version {} for {} cannot name a file", forge, game);
    return std::unexpected(InstallError::of(Kind::InvalidInstanceConfig));
  }
  log::info(log_targets::kForge, "Start downloading the forge installer");
  std::string url = service_url(kForgeMaven, forge_installer_path(game, forge));
  fs::path installer = places.temp / fmt::format("forge-installer-{}.jar", forge);
  if (auto downloaded =
          download_loader_installer(log_targets::kForge, url, installer, progress, stop);
      !downloaded) {
    return downloaded;
  }
  log::info(log_targets::kForge, "Downloaded forge installer");
  // The prefetch only returns disk failures. The installer is removed then, and a second error
  // from that removal is ignored.
  if (auto prefetched = prefetch_forge_libraries(installer, places.data_root, progress, stop);
      !prefetched) {
    std::error_code ec;
    fs::remove(installer, ec);
    return prefetched;
  }

  // Starts as `Aborted`, so a stop requested during the download or prefetch ends the install
  // without running any bootstrapper.
  std::expected<void, InstallError> result =
      std::unexpected(InstallError::of(Kind::Aborted, std::string(kInstallerCancelled)));
  if (!stop.stop_requested()) {
    log::info(log_targets::kForge,
              "Trying the forge install bootstrapper for installers with a JSON profile");
    result = attempt({modern_forge_bootstrapper_jar(),
                      kModernForgeBootstrapperMain,
                      {places.data_root.string()}},
                     installer, java, progress, places, stop);
  }
  // The fallback runs only when the first bootstrapper reported failure and no stop has been asked
  // for.
  if (is_forge_failure(result) && !stop.stop_requested()) {
    log::info(log_targets::kForge, "Trying Tarvex forge install bootstrapper");
    auto second = attempt({legacy_forge_bootstrapper_jar(),
                           kLegacyForgeBootstrapperMain,
                           {places.data_root.string(), id}},
                          installer, java, progress, places, stop);
    // The second result replaces the first only on success or cancel. Any other failure keeps the
    // first's `ForgeInstallerFailed`.
    if (second || second.error().kind == Kind::Aborted) result = second;
  }
  std::error_code ec;
  fs::remove(installer, ec);
  // A failed removal is reported in place of the install's own result.
  if (ec) return std::unexpected(InstallError::io(ec, installer));
  return result;
}

}  // namespace brask::install
