#include "launch/plugin.hpp"

#include "config/config.hpp"
#include "folder/data_location.hpp"
#include "instance/records.hpp"
#include "java_runtime/plugin.hpp"
#include "launch/log_targets.hpp"
#include "log/log.hpp"

namespace brask::launch {
namespace {

// Runs one launch at a time, as a job the cancel command can stop; its stage goes out on the
// channel every 100 ms until the launch ends (the game's monitor moves it on afterwards, but no
// message follows).
shell::Answer cmd_spawn_launch_task(shell::Context& ctx, const shell::Args& args) {
  auto config = args.required<config::Config>("config");
  auto instance = args.required<instance::Instance>("instance");
  auto channel = args.channel("channel");
  auto& state = ctx.app.state<PluginState>();
  auto job = state.launch_task.try_start(ctx);
  if (!job) {
    return std::unexpected(
        LaunchError::of(LaunchError::Kind::AnothorInstanceLaunching).to_record());
  }

  auto stage = std::make_shared<SharedLaunchStage>();
  LaunchPlaces places{ctx.app.state<folder::DataLocation>(), platform::platform_info(),
                      java_runtime::scan_options_of(ctx.app), state.start_wait};
  std::expected<std::uint32_t, LaunchError> result;
  {
    shell::ProgressReporter reporter(channel, std::chrono::milliseconds(100),
                                     [&stage] { return stage->to_json(); });
    result = run_launch_task(config, instance, stage, places, state.monitors, job->stop_token());
  }
  if (!result && job->stop_requested()) {
    log::warn(log_targets::kLaunch, "Launch cancelled");
    return std::unexpected(
        LaunchError::of(LaunchError::Kind::Aborted, job->cancelled_text()).to_record());
  }
  if (!result) return std::unexpected(result.error().to_record());
  return Json(*result);
}

shell::Answer cmd_cancel_launch_task(shell::Context& ctx, const shell::Args&) {
  // Logged before the stop, so that it always precedes the launch's own line.
  ctx.app.state<PluginState>().launch_task.cancel(
      [] { log::warn(log_targets::kLaunch, "Cancelling launch!"); });
  return Json();
}

}  // namespace

shell::Plugin make_launch_plugin() {
  using Mode = shell::Command::Mode;
  shell::Plugin plugin;
  plugin.name = "launch";
  // The launch is a long job of files, requests and child processes: the blocking pool.
  plugin.commands = {
      {"cmd_spawn_launch_task", Mode::blocking, cmd_spawn_launch_task},
      {"cmd_cancel_launch_task", Mode::sync, cmd_cancel_launch_task},
  };
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::launch
