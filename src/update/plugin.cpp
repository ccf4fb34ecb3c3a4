/*
 * Exposes the updater to the shell as the "update" plugin with three commands: check, download and
 * install, and cancel. The settings and the post-install hook are optional managed state read with
 * try_state. The plugin's setup installs the job slot that the download and cancel commands share.
 * Errors leave the commands as serialized UpdateError values.
 */
#include "update/plugin.hpp"

#include "config/update_channel.hpp"
#include "log/log.hpp"
#include "update/log_targets.hpp"
#include "update/service.hpp"

namespace brask::update {
namespace {

shell::Answer reject(const UpdateError& error) {
  return std::unexpected(serialize_update_error(error));
}

// Null until configure_updater has managed the settings.
const UpdaterSettings* settings_of(shell::App& app) { return app.try_state<UpdaterSettings>(); }

const UpdateError kNotConfigured{UpdateError::Kind::Updater, "The updater is not configured"};

shell::Answer cmd_check_update(shell::Context& context, const shell::Args& args) {
  auto channel = args.required<config::UpdateChannel>("channel");
  const auto* settings = settings_of(context.app);
  if (!settings) return reject(kNotConfigured);
  auto found = check_update(*settings, channel);
  if (!found) return reject(found.error());
  // An empty check result answers JSON null instead of update info.
  if (!*found) return Json();
  return update_info_to_json(**found);
}

shell::Answer cmd_download_and_install_update(shell::Context& context, const shell::Args& args) {
  auto channel = args.required<config::UpdateChannel>("channel");
  auto on_progress = args.channel("onProgress");
  auto& slot = context.app.state<UpdatePluginState>();
  const auto* found_settings = settings_of(context.app);
  if (!found_settings) return reject(kNotConfigured);
  // The download works on its own copy of the settings for its whole run.
  UpdaterSettings settings = *found_settings;

  auto job = slot.try_start(context);
  // A second download would run beside the first and leave it without a way to cancel it.
  if (!job) return reject({UpdateError::Kind::Updater, "An update is already being downloaded"});
  auto outcome = download_and_install_update(settings, channel, on_progress, job->stop_token());
  // A failure of the outer result is reported as a Join error carrying the job's cancelled text;
  // an inner error is passed on as the update's own error.
  if (!outcome) {
    return reject({UpdateError::Kind::Join, job->cancelled_text()});
  }
  if (!*outcome) return reject(outcome->error());
  // The hook runs only when one is managed and holds a function. Without it, or when
  // program_to_replace fails and only a warning is logged, the command still answers null as a
  // success.
  if (const auto* hook = context.app.try_state<UpdateInstalledHook>(); hook && hook->run) {
    if (auto program = program_to_replace(settings)) {
      log::info(log_targets::kUpdate, "Restarting into the updated launcher");
      hook->run(*program);
    } else {
      log::warn(log_targets::kUpdate, "Installed; restart the launcher to use it: {}",
                program.error().message);
    }
  }
  return Json();
}

shell::Answer cmd_cancel_update(shell::Context& context, const shell::Args&) {
  context.app.state<UpdatePluginState>().cancel(
      [] { log::info(log_targets::kUpdate, "Update cancelled"); });
  return Json();
}

}  // namespace

void configure_updater(shell::App& app, UpdaterSettings settings) {
  app.manage(std::make_shared<UpdaterSettings>(std::move(settings)));
}

void on_update_installed(shell::App& app,
                         std::function<void(const std::filesystem::path& program)> run) {
  app.manage(std::make_shared<UpdateInstalledHook>(std::move(run)));
}

shell::Plugin make_update_plugin() {
  shell::Plugin plugin;
  plugin.name = "update";
  // Check and download are registered as blocking commands and cancel as sync.
  plugin.commands = {
      {"cmd_check_update", shell::Command::Mode::blocking, cmd_check_update},
      {"cmd_download_and_install_update", shell::Command::Mode::blocking,
       cmd_download_and_install_update},
      {"cmd_cancel_update", shell::Command::Mode::sync, cmd_cancel_update},
  };
  // setup manages a fresh UpdatePluginState, which the download and cancel commands fetch with
  // state rather than try_state.
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<UpdatePluginState>()); };
  return plugin;
}

}  // namespace brask::update
