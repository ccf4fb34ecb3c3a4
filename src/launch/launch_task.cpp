/*
 * Runs one launch as a chain of steps, each returning `std::expected`, where the first failure
 * ends the chain with its error. `run_launch_task` bundles its arguments into a `LaunchRun` that
 * every step reads. `run_steps` then resolves the game folder and settings, completes the files,
 * loads the version and picks Java, and marks `GenerateScriptlet`. After that it builds the
 * arguments (fetching the agent for server accounts), writes and starts the script, and waits on
 * the shared stage until the game's output monitor reports LWJGL or an exit. Only then does it run
 * the after-launch command and record the launch. A raised stop is checked before spawning, after
 * waiting, and once more at the end, where any failure is mapped to `Aborted`.
 */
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

// The one `Aborted` error, returned from three places: before spawning, after the start wait, and
// from `run_launch_task` when a step failed under a raised stop.
LaunchError cancelled() { return LaunchError::of(Kind::Aborted, "the launch was cancelled"); }

// What every step of one launch reads.
struct LaunchRun {
  // Every member but `stop` is a reference into `run_launch_task`'s arguments, so a `LaunchRun`
  // must not outlive that call.
  const config::Config& config;
  const instance::Instance& instance;
  const std::shared_ptr<SharedLaunchStage>& stage;
  const LaunchPlaces& places;
  GameMonitors& monitors;
  std::stop_token stop;
};

// The key the statistics keep an account's launches under, as the accounts page reads them.
statistics::ProfileKey profile_key(const account::Account& account) {
  // Each account kind is keyed by its own identifier: the Microsoft profile's uuid, the offline
  // account's uuid, or the server account's identifier.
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
    const LaunchRun& run, const version::ResolvedVersion& version) {
  const auto& config = run.config;
  java_runtime::JavaRequest request;
  request.java_path = run.instance.config.launch_config.java_path;
  request.prefer_mojang_java = config.prefer_mojang_java;
  request.component = version.java_version.component;
  // A negative major version is clamped to 0 before the unsigned cast. For example, -1 becomes 0
  // instead of wrapping to 4294967295.
  request.required_major =
      static_cast<std::uint32_t>(std::max(version.java_version.major_version, 0));
  request.disabled_runtimes = config.disabled_java_runtime;
  java_runtime::ResolveContext context{run.places.location.runtime, run.places.platform,
                                       run.places.java_scan};
  // The stop token is passed so a long scan can be abandoned. The resolver's error is converted
  // into a `LaunchError` by `from`.
  auto choice = java_runtime::resolve_java_runtime(request, context, run.stop);
  if (!choice) return std::unexpected(LaunchError::from(choice.error()));
  return std::move(*choice);
}

std::expected<std::uint64_t, LaunchError> unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives a negative count. It is reported as an I/O error instead of
  // being cast to a huge unsigned value.
  if (since.count() < 0) return std::unexpected(LaunchError::io(std::string(kIncorrectSystemTime)));
  // For example, 1.5 s after the epoch gives 1500.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Where the game runs and with what settings.
struct GameSetup {
  fs::path folder;  // the instance's, the game directory
  version::GameDirs dirs;
  config::LaunchConfig settings;  // the launch settings with the instance's put over them
};

// What the game runs on.
struct GameRuntime {
  version::ResolvedVersion version;
  java_runtime::JavaChoice java;
};

void announce_launch(const LaunchRun& run) {
  log::info(log_targets::kLaunch, "Starting Minecraft client, instance: {}",
            run.instance.config.name);
  instance::log_instance_runtime(log_targets::kLaunch, run.instance.config.runtime);
}

std::expected<GameSetup, LaunchError> resolve_setup(const LaunchRun& run) {
  const auto& location = run.places.location;
  // The id comes from the page: it names the game directory, the markers and the script.
  auto folder = instance::instance_folder(location.instances, run.instance.id);
  // A folder that cannot be resolved ends the launch before any file is touched, with the folder
  // error's message as an I/O error.
  if (!folder) return std::unexpected(LaunchError::io(folder.error().message));
  // The game directories come from the data root, not the instance folder. The settings are the
  // global launch settings merged with the instance's own.
  return GameSetup{std::move(*folder), install::game_directories(location.root),
                   effective_launch_config(run.config.launch, run.instance.config.launch_config)};
}

std::expected<void, LaunchError> check_game_files(const LaunchRun& run, const GameSetup& setup) {
  // Skipping returns success without writing the shared stage, so no `CompleteFiles` progress is
  // ever reported for this launch.
  if (setup.settings.skip_check_files) {
    log::info(log_targets::kLaunch, "File checking disabled by user");
    return {};
  }
  const auto& location = run.places.location;
  FileCompletion completion{
      setup.folder,
      setup.dirs,
      run.instance.config.runtime,
      run.config.download,
      run.config.prefer_mojang_java && !run.instance.config.launch_config.java_path,
      {location.root, location.runtime, run.places.platform},
      run.places.clock};
  // The shared stage and the stop token are handed over, so completion can publish its download
  // counters and be cut short.
  return complete_game_files(completion, *run.stage, run.stop);
}

std::expected<GameRuntime, LaunchError> resolve_runtime(const LaunchRun& run,
                                                        const GameSetup& setup) {
  log::info(log_targets::kLaunch, "Generating startup parameters");
  // In `run_steps` this runs after `check_game_files`, so it reads the version files as completion
  // left them, or as found when checking was skipped.
  auto version = load_launch_version(setup.dirs, run.instance.config.runtime);
  if (!version) return std::unexpected(version.error());
  // Java is chosen from the loaded version's `java_version`, so the version must load first.
  auto java = choose_java(run, *version);
  if (!java) return std::unexpected(java.error());
  return GameRuntime{std::move(*version), std::move(*java)};
}

// An authentication server's account plays with the authentication agent, fetched first when
// it is missing or not the published one; other accounts need no agent.
std::expected<std::vector<std::string>, LaunchError> prepare_agent(
    const LaunchRun& run, const account::Account& account) {
  // Only a server (Yggdrasil) account gets agent options. Every other kind yields an empty list,
  // and `context.agent_options` stays empty.
  const auto* server = std::get_if<account::YggdrasilAccount>(&account);
  if (!server) return std::vector<std::string>{};
  const auto& agent = run.places.location.authlib_injector;
  // The agent is ensured before its options are built. A failure here ends the launch with that
  // error.
  if (auto ready = ensure_authlib_injector(agent, *run.stage, run.stop); !ready) {
    return std::unexpected(ready.error());
  }
  return authlib_injector_options(server->api_root, agent, run.stop);
}

std::expected<std::vector<std::string>, LaunchError> build_arguments(
    const LaunchRun& run, const GameSetup& setup, const GameRuntime& runtime,
    const account::Account& account) {
  const auto& settings = setup.settings;
  // Memory is planned from the merged settings, the instance folder, whether a mod loader is set,
  // and the chosen Java's architecture.
  auto memory =
      plan_memory(settings.auto_memory, settings.max_memory, setup.folder,
                  run.instance.config.runtime.mod_loader_type.has_value(), runtime.java.arch);
  auto agent_options = prepare_agent(run, account);
  if (!agent_options) return std::unexpected(agent_options.error());
  ArgumentContext context;
  context.dirs = setup.dirs;
  context.instance_dir = setup.folder;
  context.minecraft = run.instance.config.runtime.minecraft;
  context.settings = settings;
  context.memory = memory;
  context.agent_options = std::move(*agent_options);
  context.os_family = run.places.platform.os_family;
  // `physical_core_count` is called with its default files, so it reads the running machine's
  // kernel files.
  context.physical_cores = physical_core_count();
  return build_launch_arguments(runtime.version, account, context);
}

// Writes the script and starts it with the output monitor.
std::expected<std::uint32_t, LaunchError> spawn_game(
    const fs::path& folder, const java_runtime::JavaChoice& java,
    const std::vector<std::string>& arguments, const config::LaunchConfig& settings,
    const account::Account& account, const std::shared_ptr<SharedLaunchStage>& stage,
    GameMonitors& monitors) {
  // The current time in milliseconds goes into the script text together with the folder, Java
  // path, arguments and the before and wrap commands.
  auto now = unix_millis_now();
  if (!now) return std::unexpected(now.error());
  auto text = startup_script_text(
      {folder, java.path, arguments, settings.execute_before_launch, settings.wrap_command, *now});
  if (!text) return std::unexpected(text.error());
  auto script = write_startup_script(folder, *text);
  if (!script) return std::unexpected(script.error());
  auto game = start_startup_script(*script);
  if (!game) return std::unexpected(game.error());
  // `WaitForLaunch` is set only once the script process has started. From here on the monitor
  // moves the stage forward.
  stage->set(LaunchJob::WaitForLaunch);
  log::info(log_targets::kLaunch, "Spawning minecraft process");
  auto pid = static_cast<std::uint32_t>(game->pid);
  // If the monitor cannot start, the launch still succeeds. No one moves the stage or notes an
  // exit, so `wait_for_start` waits out the whole `start_wait` (20 s by default) and then answers
  // success.
  if (auto watched = monitors.watch(*game, stage, secret_token(account)); !watched) {
    // The game runs; only its output goes unread from now on.
    log::error(log_targets::kLaunch, "Failed to start the game output monitor: {}",
               watched.error());
  }
  return pid;
}

std::expected<std::uint32_t, LaunchError> start_game(const LaunchRun& run, const GameSetup& setup,
                                                     const GameRuntime& runtime,
                                                     const std::vector<std::string>& arguments,
                                                     const account::Account& account) {
  // A launch stopped before its game started starts none.
  if (run.stop.stop_requested()) return std::unexpected(cancelled());
  auto pid = spawn_game(setup.folder, runtime.java, arguments, setup.settings, account, run.stage,
                        run.monitors);
  // The error is logged here and still returned unchanged, so callers must not log it again.
  if (!pid)
    log::error(log_targets::kLaunch, "Failed to spawn Minecraft process: {}",
               pid.error().display());
  return pid;
}

// The game's start shows in its output; a game that never says so is given up on, not
// stopped. One that has ended before saying so has failed, whatever its exit code: a Java
// that cannot run, a wrap command the shell cannot find, a game that cannot load.
std::expected<void, LaunchError> wait_for_start(const LaunchRun& run) {
  // The deadline is fixed once at call time. With the default `start_wait` of 20 s, the wait ends
  // at the latest 20 s from now, earlier on a stage at or past `LogLwjglVersion`, a noted exit, or
  // a stop.
  bool started =
      run.stage->wait_for(LaunchJob::LogLwjglVersion,
                          std::chrono::steady_clock::now() + run.places.start_wait, run.stop);
  // Stop is tested before the exit, so a stopped launch reports `Aborted` even when the game has
  // also ended.
  if (run.stop.stop_requested()) return std::unexpected(cancelled());
  // A noted exit fails the launch only when the stage was not reached. A game that printed LWJGL
  // and then quit, or one still running at the deadline, counts as started.
  if (auto exit = run.stage->game_exit(); !started && exit) {
    auto error = LaunchError::game_exited_early(exit->status, std::move(exit->lines));
    log::error(log_targets::kLaunch, "{}", error.display());
    return std::unexpected(std::move(error));
  }
  return {};
}

// The after-launch command, then the launch's record; the game runs whatever becomes of the
// record.
void follow_start(const LaunchRun& run, const GameSetup& setup, const account::Account& account) {
  run_after_launch_command(setup.settings.execute_after_launch);
  // The record goes under the data root, keyed by the account's profile key and the instance id. A
  // failure here is only logged.
  if (auto recorded = statistics::append_statistics_entry(run.places.location.root,
                                                          profile_key(account), run.instance.id);
      !recorded) {
    log::error(log_targets::kLaunch, "Failed to record the launch: {}", recorded.error().message);
  }
}

std::expected<std::uint32_t, LaunchError> run_steps(const LaunchRun& run) {
  announce_launch(run);
  auto setup = resolve_setup(run);
  if (!setup) return std::unexpected(setup.error());
  if (auto checked = check_game_files(run, *setup); !checked) {
    return std::unexpected(checked.error());
  }
  auto runtime = resolve_runtime(run, *setup);
  if (!runtime) return std::unexpected(runtime.error());
  // The stage is set before the account check, so a launch without an account fails while its
  // stage still reads `GenerateScriptlet`.
  run.stage->set(LaunchJob::GenerateScriptlet);
  // A missing current account fails with `InvalidProfile` and no message.
  if (!run.config.current_account) return std::unexpected(LaunchError::of(Kind::InvalidProfile));
  const auto& account = *run.config.current_account;
  auto arguments = build_arguments(run, *setup, *runtime, account);
  if (!arguments) return std::unexpected(arguments.error());
  auto pid = start_game(run, *setup, *runtime, *arguments, account);
  // The spawn error is returned as it is; `start_game` has already logged it.
  if (!pid) return pid;
  if (auto started = wait_for_start(run); !started) return std::unexpected(started.error());
  // This runs only after the start wait succeeded, so a stopped or failed start runs no
  // after-launch command and writes no record.
  follow_start(run, *setup, account);
  return *pid;
}

}  // namespace

std::expected<std::uint32_t, LaunchError> run_launch_task(
    const config::Config& config, const instance::Instance& instance,
    const std::shared_ptr<SharedLaunchStage>& stage, const LaunchPlaces& places,
    GameMonitors& monitors, std::stop_token stop) {
  // The stage handle is passed on by reference, so the monitor registered during the launch sees
  // the caller's `SharedLaunchStage`.
  auto result = run_steps({config, instance, stage, places, monitors, stop});
  // A step stopped halfway fails in its own way (a download cut short, a scan abandoned).
  if (!result && stop.stop_requested()) return std::unexpected(cancelled());
  return result;
}

}  // namespace brask::launch
