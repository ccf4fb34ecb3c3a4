/*
 * Runs one instance's install as a fixed chain of steps, each returning std::expected so that the
 * first failure ends the chain with its error. run_steps checks the instance folder, then
 * downloads the game's files, installs the game's own Java when chosen, runs the mod loader's
 * installer, writes the game language, and last writes the install marker. The download, Java and
 * loader steps each set their job on the shared InstallProgress before working. The one stop_token
 * goes to every step, and run_install_task turns any failure seen while a stop is requested into
 * Aborted.
 */
#include "install/install_task.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "download/batch.hpp"
#include "install/game_files.hpp"
#include "install/language.hpp"
#include "install/log_targets.hpp"
#include "install/mod_loader.hpp"
#include "install/mojang_java.hpp"
#include "install/vanilla.hpp"
#include "instance/store.hpp"
#include "java_runtime/resolve.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
using instance::ModLoaderType;
using Kind = InstallError::Kind;

// The one Aborted error a stop yields, whether a step noticed the stop itself or run_install_task
// maps a failure under a stop to it.
InstallError cancelled() { return InstallError::of(Kind::Aborted, "the install was cancelled"); }

// The Java that runs a mod loader's installer: chosen for the plain game version as a launch
// would choose it.
std::expected<fs::path, InstallError> installer_java(const config::Config& config,
                                                     const instance::Instance& instance,
                                                     const InstallPlaces& places,
                                                     std::stop_token stop) {
  const auto& minecraft = instance.config.runtime.minecraft;
  // game_java_version reads from the data root what the plain game version (not the loader) needs:
  // a Java component name and a major version.
  auto wanted = game_java_version(places.location.root, minecraft);
  if (!wanted) return std::unexpected(wanted.error());
  java_runtime::JavaRequest request;
  request.java_path = instance.config.launch_config.java_path;
  request.prefer_mojang_java = config.prefer_mojang_java;
  request.component = wanted->component;
  // A negative major version is clamped to 0 before the unsigned cast, so -1 asks for major 0
  // instead of wrapping to 4294967295.
  request.required_major = static_cast<std::uint32_t>(std::max(wanted->major_version, 0));
  request.disabled_runtimes = config.disabled_java_runtime;
  java_runtime::ResolveContext context{places.location.runtime, places.platform, places.java_scan};
  auto choice = java_runtime::resolve_java_runtime(request, context, std::move(stop));
  if (choice) return choice->path;
  using JavaKind = java_runtime::JavaRuntimeError::Kind;
  // Only I/O failures and aborts keep their meaning; every other resolver error, whatever its
  // kind, becomes NoSupportedJavaRuntime, which is what the tests expect when no Java is found.
  switch (choice.error().kind) {
    case JavaKind::Io:
      return std::unexpected(InstallError::of(Kind::Io, choice.error().message));
    case JavaKind::Aborted:
      return std::unexpected(cancelled());
    default:
      return std::unexpected(InstallError::of(Kind::NoSupportedJavaRuntime));
  }
}

std::expected<void, InstallError> install_game_files(const config::Config& config,
                                                     const std::string& minecraft,
                                                     const GameDirs& dirs,
                                                     InstallProgress& progress,
                                                     std::stop_token stop) {
  log::info(log_targets::kInstall, "Generating download task...");
  // A failure here comes back unchanged, before any file is fetched.
  auto tasks = game_download_tasks(minecraft, dirs, stop);
  if (!tasks) return std::unexpected(tasks.error());

  download::DownloadState state;
  // The progress event is made from the same DownloadState that download_files then receives, so
  // the shown job belongs to this download.
  progress.set(InstallEvent::install_game(state));
  log::info(log_targets::kInstall, "Downloading files");
  auto downloaded = download::download_files(std::move(*tasks), config.download, state, stop);
  // Download errors are converted into InstallError; a stop that cuts a transfer short is reported
  // as Aborted by run_install_task.
  if (!downloaded) return std::unexpected(InstallError::from(downloaded.error()));
  return {};
}

std::expected<void, InstallError> install_java(const config::Config& config,
                                               const instance::Instance& instance,
                                               InstallProgress& progress,
                                               const InstallPlaces& places, std::stop_token stop) {
  log::info(log_targets::kInstall, "Installing Java");
  download::DownloadState state;
  // The job is set before the early return, so a skipped Java step still leaves InstallJava as the
  // current job.
  progress.set(InstallEvent::install_java(state));
  // An instance with a Java of its own never runs the downloaded one.
  if (instance.config.launch_config.java_path || !config.prefer_mojang_java) return {};
  JavaInstallPlaces java_places{places.location.root, places.location.runtime, places.platform};
  return install_mojang_java(config.download, instance.config.runtime.minecraft, state, java_places,
                             std::move(stop));
}

std::expected<void, InstallError> install_loader(const config::Config& config,
                                                 const instance::Instance& instance,
                                                 InstallProgress& progress,
                                                 const InstallPlaces& places,
                                                 std::stop_token stop) {
  log::info(log_targets::kInstall, "Install mod loader");
  // The loader step shows prepare while a Java for the installer is found; a missing Java fails
  // the step before the loader is touched.
  progress.set_mod_loader(ModLoaderProgress::prepare());
  auto java = installer_java(config, instance, places, stop);
  if (!java) return std::unexpected(java.error());
  const auto& runtime = instance.config.runtime;
  auto installed =
      install_mod_loader(runtime, *java, progress, LoaderPlaces::of(places.location), stop);
  // A failed loader install returns its own error unchanged, and the sync below is skipped.
  if (!installed) return installed;
  // An installer program writes its files without flushing them; the marker that follows must
  // not reach the disk before them.
  if (runtime.mod_loader_type == ModLoaderType::Forge ||
      runtime.mod_loader_type == ModLoaderType::Neoforge) {
    // Only Forge and NeoForge sync the data root's file system; other loaders skip this.
    if (auto synced = shared::sync_file_systems({places.location.root}); !synced) {
      return std::unexpected(InstallError::io(synced.error(), places.location.root));
    }
  }
  return {};
}

std::expected<void, InstallError> run_steps(const config::Config& config,
                                            const instance::Instance& instance,
                                            InstallProgress& progress, const InstallPlaces& places,
                                            std::stop_token stop) {
  const auto& runtime = instance.config.runtime;
  log::info(log_targets::kInstall, "Start installing the game for instance {}",
            instance.config.name);
  instance::log_instance_runtime(log_targets::kInstall, runtime);
  // The id comes from the page: it names the folder the marker and options.txt go into.
  auto folder = instance::instance_folder(places.location.instances, instance.id);
  // A bad id (such as "..", "a/b" or an empty one) becomes Io here, before any download. The
  // folder need not exist yet, so a missing one fails only at the marker write.
  if (!folder) return std::unexpected(InstallError::of(Kind::Io, folder.error().message));
  // A marker of an earlier install stays: a repair that fails (offline, say) must not take away
  // an instance that starts, and the launch's own file check mends what is missing.
  GameDirs dirs = game_directories(places.location.root);

  // Each step returns on its first error, so the files of earlier steps stay on disk.
  if (auto game = install_game_files(config, runtime.minecraft, dirs, progress, stop); !game) {
    return std::unexpected(game.error());
  }
  if (auto java = install_java(config, instance, progress, places, stop); !java) {
    return std::unexpected(java.error());
  }
  // Only an instance with a loader type set runs the loader step.
  if (runtime.mod_loader_type) {
    if (auto loader = install_loader(config, instance, progress, places, stop); !loader) {
      return std::unexpected(loader.error());
    }
  }
  // A language failure is only logged; it does not cost the instance its marker.
  if (config.accessibility.change_game_language) {
    auto language = configure_game_language(
        *folder / "options.txt", launcher_language(config.language), dirs, runtime.minecraft);
    if (!language) {
      log::warn(log_targets::kInstall, "Failed to configure the game language: {}",
                language.error().display());
    }
  }
  // The last check: a cancelled install must not be shown as installed.
  if (stop.stop_requested()) return std::unexpected(cancelled());
  // The marker is written last, so its presence means every earlier step passed in this install or
  // an earlier one.
  log::debug(log_targets::kInstall, "Saving lock file");
  if (auto written =
          shared::atomic_write(*folder / std::string(kInstallMarker), kInstallMarkerContent);
      !written) {
    return std::unexpected(
        InstallError::io(written.error(), *folder / std::string(kInstallMarker)));
  }
  return {};
}

}  // namespace

std::expected<void, InstallError> run_install_task(const config::Config& config,
                                                   const instance::Instance& instance,
                                                   InstallProgress& progress,
                                                   const InstallPlaces& places,
                                                   std::stop_token stop) {
  // prepare is the first job shown, set before any step runs.
  progress.set(InstallEvent::prepare());
  auto result = run_steps(config, instance, progress, places, stop);
  // A step stopped halfway fails in its own way (a request cut short, an installer killed).
  if (!result && stop.stop_requested()) return std::unexpected(cancelled());
  // Without a stop, the result of run_steps passes through unchanged, including a success.
  return result;
}

}  // namespace brask::install
