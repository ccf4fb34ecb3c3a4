#include "app/startup.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "account/account_files.hpp"
#include "account/plugin.hpp"
#include "app/context.hpp"
#include "app/log_targets.hpp"
#include "beat/plugin.hpp"
#include "config/plugin.hpp"
#include "config/settings_file.hpp"
#include "content/plugin.hpp"
#include "curseforge/plugin.hpp"
#include "download/plugin.hpp"
#include "folder/data_location.hpp"
#include "folder/plugin.hpp"
#include "http/endpoints.hpp"
#include "install/install_task.hpp"
#include "install/plugin.hpp"
#include "instance/plugin.hpp"
#include "java_runtime/plugin.hpp"
#include "launch/plugin.hpp"
#include "log/log.hpp"
#include "modrinth/plugin.hpp"
#include "multiplayer/plugin.hpp"
#include "music/plugin.hpp"
#include "platform/plugin.hpp"
#include "shared/files.hpp"
#include "shared/protect.hpp"
#include "shared/retry.hpp"
#include "shell/asset_scope.hpp"
#include "shell/deep_link.hpp"
#include "shell/desktop.hpp"
#include "shell/headless.hpp"
#include "shell/serve.hpp"
#include "shell/services.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"
#include "statistics/plugin.hpp"
#include "update/plugin.hpp"

namespace brask::app {
namespace {

constexpr auto kExitGrace = std::chrono::seconds(5);

#ifdef NDEBUG
constexpr bool kDeveloperTools = false;
#else
constexpr bool kDeveloperTools = true;
#endif

[[noreturn]] void stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

// The application context, produced on a thread with an 8 MiB stack as the shell expects.
AppContext context_on_large_stack() {
  struct Job {
    AppContext context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->context = generate_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

}  // namespace

void write_launcher_profile(const std::filesystem::path& root) {
  auto path = root / "launcher_profiles.json";
  // Written at every start: a file that already holds it is left alone, so that a full or
  // read-only data folder costs no write and no error.
  if (auto found = shared::read_file(path, kLauncherProfile.size()); found == kLauncherProfile) {
    return;
  }
  auto written = shared::atomic_write(path, kLauncherProfile);
  if (!written) {
    log::error(log_targets::kFolder,
               "Unable to override launcher_profile.json, forge may not install properly");
  }
}

void clear_temp_folder(const std::filesystem::path& temp) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(temp, ec))) return;
  std::filesystem::remove_all(temp, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return;
    log::error(log_targets::kLauncher, "Could not clear temp foler");
    return;
  }
  log::info(log_targets::kLauncher, "Temporary files cleared");
}

void register_plugins(shell::App& app) {
  app.register_plugin(shell::make_dialog_service());
  app.register_plugin(shell::make_deep_link_service());
  app.register_plugin(shell::make_opener_service());
  app.register_plugin(shell::make_clipboard_service());
  app.register_plugin(shell::make_log_service());
  app.register_plugin(shell::make_single_instance_service());
  app.register_plugin(config::make_config_plugin());
  app.register_plugin(account::make_account_plugin());
  app.register_plugin(download::make_download_plugin());
  app.register_plugin(beat::make_beat_plugin());
  app.register_plugin(instance::make_instance_plugin());
  app.register_plugin(multiplayer::make_multiplayer_plugin());
  app.register_plugin(install::make_install_plugin());
  app.register_plugin(launch::make_launch_plugin());
  app.register_plugin(folder::make_folder_plugin());
  app.register_plugin(modrinth::make_modrinth_plugin());
  app.register_plugin(music::make_music_plugin());
  app.register_plugin(platform::make_platform_plugin());
  app.register_plugin(content::make_content_plugin());
  app.register_plugin(curseforge::make_curseforge_plugin());
  app.register_plugin(java_runtime::make_java_runtime_plugin());
  app.register_plugin(statistics::make_statistics_plugin());
  app.register_plugin(update::make_update_plugin());
  app.register_plugin(shell::make_updater_service());
  // The bare command opens folders of the data folder for the page: under the opener's rules.
  app.register_command({"open_path", shell::Command::Mode::blocking,
                        [](shell::Context& ctx, const shell::Args& args) -> shell::Answer {
                          auto path = args.required<std::filesystem::path>("path");
                          auto with = args.optional<std::string>("with");
                          auto opened =
                              ctx.app.state<shell::Opener>().open_path(path.string(), with);
                          if (!opened) return std::unexpected(Json(opened.error()));
                          return Json();
                        }});
}

std::expected<void, std::string> setup_app(shell::App& app) {
  log::info(log_targets::kLauncher, "Brask Launcher is starting up");
  log::info(log_targets::kLauncher,
            "Brask Launcher is open source software; its source code can be viewed at "
            "https://github.com/tarvex/brask-launcher");
  log::info(log_targets::kLauncher, "Main window loaded");
  // Links to the launcher are a convenience: a home folder that cannot take the handler's entry
  // (full, read-only) must not keep the launcher from starting.
  if (auto* links = app.try_state<shell::DeepLinks>()) {
    if (auto registered = links->register_all(); !registered) {
      log::warn(log_targets::kLauncher, "Could not register the link handler: {}",
                registered.error());
    }
  }
  return {};
}

void focus_existing_window(shell::App& app, const std::vector<std::string>& argv,
                           const std::string& cwd) {
  (void)cwd;
  if (auto* links = app.try_state<shell::DeepLinks>()) links->handle_cli_arguments(app, argv);
  auto* window = app.try_state<shell::MainWindow>();
  if (!window) {
    log::warn(log_targets::kLauncher, "Sorry, no window found");
    return;
  }
  if (!window->focus()) log::warn(log_targets::kLauncher, "Can't Bring Window to Focus");
}

void on_run_event(shell::App& app, shell::RunEvent event) {
  if (event == shell::RunEvent::ExitRequested || event == shell::RunEvent::Exit) {
    clear_temp_folder(app.state<folder::DataLocation>().temp);
  }
}

bool has_display(const folder::EnvReader& env) {
  auto set = [&](const char* name) {
    auto value = env(name);
    return value && !value->empty();
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

shell::DeepLinks::Places deep_link_places(const folder::EnvReader& env,
                                          const std::filesystem::path& home) {
  // Relative XDG values are invalid and stand for the defaults.
  auto xdg = [&](const char* name, const char* fallback) {
    auto value = env(name);
    if (value && std::filesystem::path(*value).is_absolute()) return std::filesystem::path(*value);
    return home / fallback;
  };
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return {program, xdg("XDG_DATA_HOME", ".local/share"), xdg("XDG_CONFIG_HOME", ".config")};
}

namespace {

// The single-instance check, before this process rotates the logs or writes any file: a
// second start hands its command line over and ends here with exit code 0.
std::shared_ptr<shell::SingleInstance> claim_single_instance(const folder::DataLocation& location,
                                                             const std::vector<std::string>& args) {
  // The system's temporary folder as the data location found it (with its fallback for a
  // TMPDIR that does not exist).
  auto folder = shell::single_instance_folder(kIdentifier, folder::process_env("XDG_RUNTIME_DIR"),
                                              location.temp.parent_path());
  if (!folder) {
    std::fprintf(stderr, "brask-launcher: running without the single-instance check: %s\n",
                 folder.error().c_str());
    return nullptr;
  }
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec).string();
  auto claim = shell::SingleInstance::claim(*folder, kIdentifier, {args, cwd});
  if (!claim || claim->outcome == shell::SingleInstance::Outcome::handed_over) {
    // The data location made this run's temporary folder; nothing else was written.
    std::filesystem::remove(location.temp, ec);
    if (!claim) stop("Could not hand over to the running Brask Launcher: " + claim.error());
    std::exit(0);
  }
  return claim->owner;
}

// The program an update installed, to start in this process's place once the window has closed
// and the exit hooks have run (the update thread sets it, the main thread reads it).
struct PendingRestart {
  std::mutex mutex;
  std::optional<std::filesystem::path> program;

  std::optional<std::filesystem::path> get() {
    std::lock_guard lock(mutex);
    return program;
  }
};

// Replaces this process with the updated program, started plainly as a first start would be
// (this run's link or arguments were handled already). Returns only when that fails.
void start_updated_program(const std::filesystem::path& program) {
  log::info(log_targets::kLauncher, "Starting the updated launcher: {}", program.string());
  std::fflush(stdout);
  std::fflush(stderr);
  const char* argv[] = {program.c_str(), nullptr};
  ::execv(program.c_str(), const_cast<char* const*>(argv));
  log::error(log_targets::kLauncher, "Could not start the updated launcher {}: {}",
             program.string(), std::strerror(errno));
}

// How this start was asked to run.
struct StartMode {
  bool headless = false;
  bool serve = false;
  bool test_routes = false;
  // Only the window is the launcher of its user: headless and loopback runs are scripted and
  // each runs as its own process, never handing its calls to another or taking another's.
  bool windowed = false;
};

StartMode read_start_mode(int argc, char** argv) {
  StartMode mode;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) mode.headless = true;
    if (std::strcmp(argv[i], "--serve") == 0) mode.serve = true;
    if (std::strcmp(argv[i], "--test-routes") == 0) mode.test_routes = true;
  }
  mode.windowed = !mode.headless && !mode.serve && has_display(folder::process_env);
  return mode;
}

// The folders and files every start needs before any component runs: the data folder, the
// endpoints file, the logger's outputs, the installers' launcher profile.
void prepare_data_folder(const folder::DataLocation& location) {
  std::error_code ec;
  std::filesystem::create_directories(location.root, ec);
  if (ec) {
    stop(fmt::format("Unable to create application data directory {}: {}", location.root.string(),
                     shared::os_error_text(ec)));
  }
  // A data folder that exists but takes no new folder (full, read-only) still serves: the
  // player can start the launcher and delete what fills it.
  std::error_code music;
  std::filesystem::create_directories(location.music, music);

  http::set_endpoints_file(location.root / http::kEndpointsFileName);

  auto& logger = log::Logger::global();
  logger.add_sink(std::make_shared<log::StdoutSink>());
  logger.add_sink(std::make_shared<log::FileSink>(location.logs, kPackageName, nullptr));
  if (music) {
    log::warn(log_targets::kFolder, "Could not create the music folder {}: {}",
              location.music.string(), shared::os_error_text(music));
  }

  write_launcher_profile(location.root);
}

// A save cut short by a kill leaves its temporary file beside the store: the settings, the
// accounts, the favourites and each instance's instance.toml. Only the temporaries of the files
// the launcher writes in each folder are removed: an instance's folder is the game's, and what
// the game or a mod names alike is theirs.
void remove_interrupted_saves(const folder::DataLocation& location) {
  constexpr std::chrono::minutes kStale(1);
  const std::string_view root_files[] = {"config.toml",           config::kBackgroundImage,
                                         shared::kProtectKeyFile, "launcher_profiles.json",
                                         "statistics.json",       "favorites.json"};
  const std::string_view account_files[] = {account::kMicrosoftAccountsFile,
                                            account::kOfflineAccountsFile,
                                            account::kYggdrasilAccountsFile};
  const std::string_view instance_files[] = {"instance.toml", "background", "options.txt",
                                             install::kInstallMarker};
  shared::remove_stale_temporaries(location.root, root_files, kStale);
  shared::remove_stale_temporaries(location.accounts, account_files, kStale);
  std::error_code listing;
  for (std::filesystem::directory_iterator it(location.instances, listing), end;
       !listing && it != end; it.increment(listing)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) {
      shared::remove_stale_temporaries(it->path(), instance_files, kStale);
    }
  }
}

void configure_updates(shell::App& app, const AppContext& context, const StartMode& mode,
                       const std::shared_ptr<PendingRestart>& restart) {
  update::UpdaterSettings updater{.base_url = std::string(kUpdateBaseUrl),
                                  .pubkey = context.updater.pubkey,
                                  .current_version = context.version,
                                  .executable = {}};
  // The browser tests install a package signed with a key of their own into a program file of
  // their own, never into the launcher under test; only their transport takes these.
  if (mode.serve && mode.test_routes) {
    if (const char* key = std::getenv("BRASK_TEST_UPDATE_PUBKEY")) updater.pubkey = key;
    if (const char* file = std::getenv("BRASK_TEST_UPDATE_PROGRAM")) updater.executable = file;
  }
  update::configure_updater(app, updater);
  if (!mode.windowed) return;
  update::on_update_installed(app, [restart](const std::filesystem::path& program) {
    {
      std::lock_guard lock(restart->mutex);
      restart->program = program;
    }
    // The window closes as when the session asks it to; the updated program starts after.
    ::kill(::getpid(), SIGTERM);
  });
}

// How long the opener waits for an opened program's verdict: a test may wait longer
// (BRASK_TEST_OPENER_VERDICT_MS, at most ten minutes) for handlers slow to start on a busy
// machine.
std::chrono::milliseconds opener_verdict() {
  if (auto asked = shared::milliseconds_from_environment("BRASK_TEST_OPENER_VERDICT_MS")) {
    return std::min(*asked, std::chrono::milliseconds(std::chrono::minutes(10)));
  }
  return shell::kOpenedProgramVerdict;
}

// The shell's own services and state: the app and event services, the single-instance claim,
// deep links, the opener (recording into `opened` under test) and the asset scope.
void manage_shell_services(shell::App& app, const AppContext& context,
                           const folder::DataLocation& location,
                           const std::shared_ptr<shell::SingleInstance>& claim,
                           const std::shared_ptr<shell::CallLog>& opened) {
  app.register_core_plugin(shell::make_app_service(
      {context.product_name, context.identifier, context.version, std::nullopt}));
  app.register_core_plugin(shell::make_event_service());
  if (claim) app.manage(claim);
  auto home = location.root.parent_path();
  app.manage(std::make_shared<shell::DeepLinks>(context.product_name, context.deep_link_schemes,
                                                deep_link_places(folder::process_env, home)));
  app.manage(std::make_shared<shell::Opener>(
      context.opener_url_patterns, location.root, "xdg-open",
      opened ? shell::recording_spawner(opened)
             : shell::opened_program_starter(opener_verdict(), app.exit_token())));
  // The page shows pictures and sounds of the data folder; the key, the account files, the
  // settings and the logs are never among them, whatever they are called.
  app.manage(std::make_shared<shell::AssetScope>(
      location.root,
      std::vector{location.root / shared::kProtectKeyFile, location.accounts, location.config,
                  location.logs},
      std::vector<std::string>{std::string(config::kBackgroundImage), "background"}));
}

// What runs once the transport's loop is ready: the set-up, then hand-overs from later starts
// are taken (each focuses the window on the desktop's thread when there is one).
std::expected<void, std::string> when_ready(shell::App& app,
                                            const std::shared_ptr<shell::SingleInstance>& claim) {
  if (auto set_up = setup_app(app); !set_up) return set_up;
  if (claim) {
    claim->serve([&app](shell::Handover handover) {
      auto focus = [&app, handover] { focus_existing_window(app, handover.argv, handover.cwd); };
      if (auto* desktop = app.try_state<shell::Desktop>()) return desktop->post(focus);
      focus();
    });
  }
  return {};
}

// Runs the transport the mode names until the exit request; answers the exit code.
int run_transport(shell::App& app, const AppContext& context, const StartMode& mode,
                  const std::shared_ptr<shell::CallLog>& opened,
                  const std::function<std::expected<void, std::string>()>& ready) {
  if (mode.serve) {
    auto served = shell::run_serve(app,
                                   {.assets = context.assets,
                                    .content_security_policy = context.content_security_policy,
                                    .test_routes = mode.test_routes,
                                    .opened = opened},
                                   ready);
    if (!served) stop("Failed to setup app: " + served.error());
    return 0;
  }
  if (mode.windowed) {
    auto ran = shell::run_window(app, context.window,
                                 {context.assets, context.content_security_policy, kDeveloperTools,
                                  app.state<folder::DataLocation>().temp / "fonts"},
                                 ready);
    if (!ran) stop("Failed to setup app: " + ran.error());
    return 0;
  }
  if (!mode.headless) {
    std::fprintf(stderr,
                 "brask-launcher: no display (DISPLAY and WAYLAND_DISPLAY are unset); running "
                 "headless: one JSON call per line on standard input\n");
  }
  shell::FdInput input(STDIN_FILENO, shell::exit_signal_fd());
  return shell::run_headless(app, input, [&ready] {
    if (auto set_up = ready(); !set_up) stop("Failed to setup app: " + set_up.error());
  });
}

// After the transport's loop: the exit request stopped every long job; a task that does not
// end in time (a call stuck in the system) must not hold the process, as the hooks have run
// and the temporary folder is gone. An installed update takes this process's place.
int finish(shell::App& app, PendingRestart& restart, int code) {
  app.runtime().request_stop_all();
  bool idle = app.runtime().wait_idle_for(kExitGrace);
  if (!idle) log::warn(log_targets::kLauncher, "Exiting while tasks are still running");
  if (auto program = restart.get()) start_updated_program(*program);
  if (!idle) {
    std::fflush(stdout);
    std::_Exit(code);
  }
  return code;
}

}  // namespace

int run(int argc, char** argv) {
  // With TZ unset, every local-time conversion (libzip makes one per archive entry) looks at
  // /etc/localtime again under a process-wide lock, which serialises parallel mod scans. Naming
  // the same zone once, before any thread exists, changes no time and lifts that.
  ::setenv("TZ", ":/etc/localtime", 0);
  std::vector<std::string> args(argv, argv + argc);
  StartMode mode = read_start_mode(argc, argv);
  const auto& location = folder::data_location();
  std::shared_ptr<shell::SingleInstance> claim;
  if (mode.windowed) claim = claim_single_instance(location, args);
  prepare_data_folder(location);
  remove_interrupted_saves(location);

  shell::App app;
  // A call waiting for another launcher process's lock on a store ends with the exit request.
  shared::end_store_lock_waits_on(app.exit_token());
  app.manage(std::make_shared<folder::DataLocation>(location));
  register_plugins(app);
  auto context = context_on_large_stack();
  app.set_capabilities(context.capabilities);
  app.set_run_event_handler(on_run_event);
  auto restart = std::make_shared<PendingRestart>();
  configure_updates(app, context, mode, restart);
  // Under test, the opener records what it was asked to open instead of opening it.
  auto opened = mode.serve && mode.test_routes ? std::make_shared<shell::CallLog>() : nullptr;
  manage_shell_services(app, context, location, claim, opened);
  // The web view's output of the logger: each record as the event "log://log".
  auto view_sink = std::make_shared<log::CallbackSink>(
      [&app](const log::Record& record, const std::string& line) {
        app.emit("log://log", Json{{"message", line}, {"level", static_cast<int>(record.level)}});
      });
  auto& logger = log::Logger::global();
  logger.add_sink(view_sink);
  app.build();
  // A URL this start was opened with is kept as the current deep link.
  app.state<shell::DeepLinks>().handle_cli_arguments(app, args);

  int code =
      run_transport(app, context, mode, opened, [&app, &claim] { return when_ready(app, claim); });
  // Hand-overs run on the claim's own thread and call into the app: take no more of them
  // before the app goes away (the claim outlives it here).
  if (claim) claim->release();
  logger.remove_sink(view_sink);
  return finish(app, *restart, code);
}

}  // namespace brask::app
