#include "launch/launch_task.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "install/game_files.hpp"
#include "instance/store.hpp"
#include "java_runtime/resolve.hpp"
#include "launch/arguments.hpp"
#include "launch/authlib_injector.hpp"
#include "launch/complete.hpp"
#include "launch/game_process.hpp"
#include "launch/log_targets.hpp"
#include "launch/machine.hpp"
#include "launch/memory.hpp"
#include "launch/settings.hpp"
#include "launch/startup_script.hpp"
#include "launch/version_files.hpp"
#include "log/log.hpp"
#include "statistics/statistics.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;
using Kind = LaunchError::Kind;

LaunchError cancelled() { return LaunchError::of(Kind::Aborted, "the launch was cancelled"); }

// The key the statistics keep an account's launches under, as the accounts page reads them.
statistics::ProfileKey profile_key(const account::Account& account) {
  struct Visitor {
    statistics::ProfileKey operator()(const account::MicrosoftAccount& a) const {
      return {statistics::ProfileKey::Kind::Microsoft, a.profile.uuid};
    }
    statistics::ProfileKey operator()(const account::OfflineAccount& a) const {
      return {statistics::ProfileKey::Kind::Offline, a.uuid};
    }
    statistics::ProfileKey operator()(const account::YggdrasilAccount& a) const {
      return {statistics::ProfileKey::Kind::Yggdrasil, a.identifier};
    }
  };
  return std::visit(Visitor{}, account);
}

std::expected<java_runtime::JavaChoice, LaunchError> choose_java(
    const config::Config& config, const instance::Instance& instance,
    const version::ResolvedVersion& version, const LaunchPlaces& places, std::stop_token stop) {
  java_runtime::JavaRequest request;
  request.java_path = instance.config.launch_config.java_path;
  request.prefer_mojang_java = config.prefer_mojang_java;
  request.component = version.java_version.component;
  request.required_major =
      static_cast<std::uint32_t>(std::max(version.java_version.major_version, 0));
  request.disabled_runtimes = config.disabled_java_runtime;
  java_runtime::ResolveContext context{places.location.runtime, places.platform, places.java_scan};
  auto choice = java_runtime::resolve_java_runtime(request, context, std::move(stop));
  if (!choice) return std::unexpected(LaunchError::from(choice.error()));
  return std::move(*choice);
}

std::expected<std::uint64_t, LaunchError> unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return std::unexpected(LaunchError::io(std::string(kIncorrectSystemTime)));
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Writes the script and starts it with the output monitor.
std::expected<std::uint32_t, LaunchError> spawn_game(
    const fs::path& folder, const java_runtime::JavaChoice& java,
    const std::vector<std::string>& arguments, const config::LaunchConfig& settings,
    const account::Account& account, const std::shared_ptr<SharedLaunchStage>& stage,
    GameMonitors& monitors) {
  auto now = unix_millis_now();
  if (!now) return std::unexpected(now.error());
  auto text = startup_script_text(
      {folder, java.path, arguments, settings.execute_before_launch, settings.wrap_command, *now});
  if (!text) return std::unexpected(text.error());
  auto script = write_startup_script(folder, *text);
  if (!script) return std::unexpected(script.error());
  auto game = start_startup_script(*script);
  if (!game) return std::unexpected(game.error());
  stage->set(LaunchJob::WaitForLaunch);
  log::info(log_targets::kLaunch, "Spawning minecraft process");
  auto pid = static_cast<std::uint32_t>(game->pid);
  if (auto watched = monitors.watch(*game, stage, secret_token(account)); !watched) {
    // The game runs; only its output goes unread from now on.
    log::error(log_targets::kLaunch, "Failed to start the game output monitor: {}",
               watched.error());
  }
  return pid;
}

std::expected<std::uint32_t, LaunchError> run_steps(const config::Config& config,
                                                    const instance::Instance& instance,
                                                    const std::shared_ptr<SharedLaunchStage>& stage,
                                                    const LaunchPlaces& places,
                                                    GameMonitors& monitors, std::stop_token stop) {
  const auto& runtime = instance.config.runtime;
  const auto& location = places.location;
  log::info(log_targets::kLaunch, "Starting Minecraft client, instance: {}", instance.config.name);
  instance::log_instance_runtime(log_targets::kLaunch, runtime);
  // The id comes from the page: it names the game directory, the markers and the script.
  auto folder = instance::instance_folder(location.instances, instance.id);
  if (!folder) return std::unexpected(LaunchError::io(folder.error().message));
  auto dirs = install::game_directories(location.root);
  auto settings = effective_launch_config(config.launch, instance.config.launch_config);
  const auto& java_path = instance.config.launch_config.java_path;

  if (settings.skip_check_files) {
    log::info(log_targets::kLaunch, "File checking disabled by user");
  } else {
    FileCompletion completion{*folder,
                              dirs,
                              runtime,
                              config.download,
                              config.prefer_mojang_java && !java_path,
                              {location.root, location.runtime, places.platform},
                              places.clock};
    if (auto completed = complete_game_files(completion, *stage, stop); !completed) {
      return std::unexpected(completed.error());
    }
  }

  log::info(log_targets::kLaunch, "Generating startup parameters");
  auto version = load_launch_version(dirs, runtime);
  if (!version) return std::unexpected(version.error());
  auto java = choose_java(config, instance, *version, places, stop);
  if (!java) return std::unexpected(java.error());
  stage->set(LaunchJob::GenerateScriptlet);

  if (!config.current_account) return std::unexpected(LaunchError::of(Kind::InvalidProfile));
  const auto& account = *config.current_account;
  auto memory = plan_memory(settings.auto_memory, settings.max_memory, *folder,
                            runtime.mod_loader_type.has_value(), java->arch);

  std::vector<std::string> agent_options;
  if (const auto* server = std::get_if<account::YggdrasilAccount>(&account)) {
    if (auto ready = ensure_authlib_injector(location.authlib_injector, *stage, stop); !ready) {
      return std::unexpected(ready.error());
    }
    agent_options = authlib_injector_options(server->api_root, location.authlib_injector, stop);
  }
  ArgumentContext context;
  context.dirs = dirs;
  context.instance_dir = *folder;
  context.minecraft = runtime.minecraft;
  context.settings = settings;
  context.memory = memory;
  context.agent_options = std::move(agent_options);
  context.os_family = places.platform.os_family;
  context.physical_cores = physical_core_count();
  auto arguments = build_launch_arguments(*version, account, context);
  if (!arguments) return std::unexpected(arguments.error());

  // A launch stopped before its game started starts none.
  if (stop.stop_requested()) return std::unexpected(cancelled());
  auto pid = spawn_game(*folder, *java, *arguments, settings, account, stage, monitors);
  if (!pid) {
    log::error(log_targets::kLaunch, "Failed to spawn Minecraft process: {}",
               pid.error().display());
    return pid;
  }

  // The game's start shows in its output; a game that never says so is given up on, not
  // stopped. One that has ended before saying so has failed, whatever its exit code: a Java
  // that cannot run, a wrap command the shell cannot find, a game that cannot load.
  bool started = stage->wait_for(LaunchJob::LogLwjglVersion,
                                 std::chrono::steady_clock::now() + places.start_wait, stop);
  if (stop.stop_requested()) return std::unexpected(cancelled());
  if (auto exit = stage->game_exit(); !started && exit) {
    auto error = LaunchError::game_exited_early(exit->status, std::move(exit->lines));
    log::error(log_targets::kLaunch, "{}", error.display());
    return std::unexpected(std::move(error));
  }
  run_after_launch_command(settings.execute_after_launch);
  // The game runs whatever becomes of the record.
  if (auto recorded =
          statistics::append_statistics_entry(location.root, profile_key(account), instance.id);
      !recorded) {
    log::error(log_targets::kLaunch, "Failed to record the launch: {}", recorded.error().message);
  }
  return *pid;
}

}  // namespace

std::expected<std::uint32_t, LaunchError> run_launch_task(
    const config::Config& config, const instance::Instance& instance,
    const std::shared_ptr<SharedLaunchStage>& stage, const LaunchPlaces& places,
    GameMonitors& monitors, std::stop_token stop) {
  auto result = run_steps(config, instance, stage, places, monitors, stop);
  // A step stopped halfway fails in its own way (a download cut short, a scan abandoned).
  if (!result && stop.stop_requested()) return std::unexpected(cancelled());
  return result;
}

}  // namespace brask::launch
