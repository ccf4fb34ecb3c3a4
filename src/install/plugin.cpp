#include "install/plugin.hpp"

#include <chrono>
#include <functional>

#include "config/config.hpp"
#include "folder/data_location.hpp"
#include "install/install_task.hpp"
#include "install/loader_versions.hpp"
#include "install/log_targets.hpp"
#include "instance/records.hpp"
#include "java_runtime/plugin.hpp"
#include "log/log.hpp"
#include "shared/json_write.hpp"

namespace brask::install {
namespace {

template <class T>
shell::Answer answer(const std::expected<T, InstallError>& result) {
  if (!result) return std::unexpected(result.error().to_record());
  return shared::to_json(*result);
}

// Serves the cached list while it is fresh, otherwise fetches it and keeps it. The time is read
// first, before the cache is looked at.
template <class T>
shell::Answer through_cache(const PluginState& state, ListCache<T>& cache,
                            const std::function<std::expected<T, InstallError>()>& fetch) {
  auto now = state.clock();
  if (!now) {
    // A clock before 1970 is the machine's fault, not the command's: the call fails, the
    // launcher goes on.
    log::error(log_targets::kInstall, "{}", kIncorrectSystemTime);
    return std::unexpected(Json(kIncorrectSystemTime));
  }
  if (auto cached = cache.fresh(*now)) return shared::to_json(*cached);
  auto fetched = fetch();
  if (fetched) cache.store(*now, *fetched);
  return answer(fetched);
}

shell::Answer cmd_get_minecraft_version_list(shell::Context& ctx, const shell::Args&) {
  auto& state = ctx.app.state<PluginState>();
  return through_cache<VersionManifest>(state, state.version_manifest_cache,
                                        [&] { return fetch_version_manifest(ctx.stop); });
}

shell::Answer cmd_get_fabric_version_list(shell::Context& ctx, const shell::Args& args) {
  auto mcversion = args.required<std::string>("mcversion");
  return answer(fetch_fabric_versions(mcversion, ctx.stop));
}

shell::Answer cmd_get_quilt_version_list(shell::Context& ctx, const shell::Args& args) {
  auto mcversion = args.required<std::string>("mcversion");
  return answer(fetch_quilt_versions(mcversion, ctx.stop));
}

shell::Answer cmd_get_forge_version_list(shell::Context& ctx, const shell::Args&) {
  auto& state = ctx.app.state<PluginState>();
  return through_cache<ForgeVersions>(state, state.forge_versions_cache,
                                      [&] { return fetch_forge_versions(ctx.stop); });
}

shell::Answer cmd_get_neoforge_version_list(shell::Context& ctx, const shell::Args&) {
  auto& state = ctx.app.state<PluginState>();
  return through_cache<std::vector<std::string>>(state, state.neoforge_versions_cache,
                                                 [&] { return fetch_neoforge_versions(ctx.stop); });
}

// Where this install works: the data folders, this machine, and the places the Java scan
// command looks in (the machine's own when that component is not there).
InstallPlaces install_places(const shell::App& app) {
  return {app.state<folder::DataLocation>(), platform::platform_info(),
          java_runtime::scan_options_of(app)};
}

// Runs one install at a time, as a job the cancel command can stop; its progress goes out on
// the channel every 100 ms until it ends.
shell::Answer cmd_spawn_install_task(shell::Context& ctx, const shell::Args& args) {
  auto config = args.required<config::Config>("config");
  auto instance = args.required<instance::Instance>("instance");
  auto channel = args.channel("channel");
  auto& state = ctx.app.state<PluginState>();
  auto job = state.install_task.try_start(ctx);
  if (!job)
    return std::unexpected(InstallError::of(InstallError::Kind::AlreadyInstalling).to_record());

  InstallProgress progress;
  std::expected<void, InstallError> result;
  {
    shell::ProgressReporter reporter(channel, std::chrono::milliseconds(100),
                                     [&progress] { return progress.to_json(); });
    result =
        run_install_task(config, instance, progress, install_places(ctx.app), job->stop_token());
  }
  // However far a stopped install got, it did not finish: its own error says only where it was.
  if (!result && job->stop_requested()) {
    log::warn(log_targets::kInstall, "Installation cancelled");
    return std::unexpected(
        InstallError::of(InstallError::Kind::Aborted, job->cancelled_text()).to_record());
  }
  if (!result) return std::unexpected(result.error().to_record());
  return Json();
}

shell::Answer cmd_cancel_install_task(shell::Context& ctx, const shell::Args&) {
  // Logged before the stop, so that it always precedes the install's own line.
  ctx.app.state<PluginState>().install_task.cancel(
      [] { log::warn(log_targets::kInstall, "Cancelling installation!"); });
  return Json();
}

}  // namespace

shell::Plugin make_install_plugin() {
  using Mode = shell::Command::Mode;
  shell::Plugin plugin;
  plugin.name = "install";
  // The lists are requests to outside services and the install a long job: they run on the
  // blocking pool.
  plugin.commands = {
      {"cmd_get_minecraft_version_list", Mode::blocking, cmd_get_minecraft_version_list},
      {"cmd_get_fabric_version_list", Mode::blocking, cmd_get_fabric_version_list},
      {"cmd_get_quilt_version_list", Mode::blocking, cmd_get_quilt_version_list},
      {"cmd_get_forge_version_list", Mode::blocking, cmd_get_forge_version_list},
      {"cmd_get_neoforge_version_list", Mode::blocking, cmd_get_neoforge_version_list},
      {"cmd_spawn_install_task", Mode::blocking, cmd_spawn_install_task},
      {"cmd_cancel_install_task", Mode::sync, cmd_cancel_install_task},
  };
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::install
