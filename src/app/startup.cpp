#include "app/startup.hpp"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "account/plugin.hpp"
#include "app/context.hpp"
#include "beat/plugin.hpp"
#include "config/plugin.hpp"
#include "content/plugin.hpp"
#include "curseforge/plugin.hpp"
#include "download/plugin.hpp"
#include "folder/data_location.hpp"
#include "folder/plugin.hpp"
#include "install/plugin.hpp"
#include "instance/plugin.hpp"
#include "java_runtime/plugin.hpp"
#include "launch/plugin.hpp"
#include "modrinth/plugin.hpp"
#include "multiplayer/plugin.hpp"
#include "music/plugin.hpp"
#include "platform/plugin.hpp"
#include "shared/files.hpp"
#include "shell/headless.hpp"
#include "shell/log.hpp"
#include "shell/services.hpp"
#include "statistics/plugin.hpp"
#include "update/plugin.hpp"

extern char** environ;

namespace brask::app {
namespace {

constexpr std::string_view kTarget = "brask_launcher";

[[noreturn]] void stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(1);
}

// Starts a program without a shell and without waiting for it; a thread reaps it.
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  std::vector<char*> cargs;
  for (const auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
  cargs.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, cargs[0], nullptr, nullptr, cargs.data(), environ);
  if (rc != 0) return std::unexpected(shared::os_error_text({rc, std::system_category()}));
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return {};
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
  auto written = shared::atomic_write(root / "launcher_profiles.json", kLauncherProfile);
  if (!written) {
    log::error("folder", "Unable to override launcher_profile.json, forge may not install properly");
  }
}

void clear_temp_folder(const std::filesystem::path& temp) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(temp, ec))) return;
  std::filesystem::remove_all(temp, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return;
    log::error(kTarget, "Could not clear temp foler");
    return;
  }
  log::info(kTarget, "Temporary files cleared");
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
  app.register_command(
      {"open_path", shell::Command::Mode::sync,
       [](shell::Context&, const shell::Args& args) -> shell::Answer {
         auto path = args.required<std::string>("path");
         auto with = args.optional<std::string>("with");
         auto opened = open_path(path, with);
         if (!opened) return std::unexpected(Json(opened.error()));
         return Json();
       }});
}

std::expected<void, std::string> setup_app(shell::App&) {
  log::info(kTarget, "Brask Launcher is starting up");
  log::info(kTarget,
            "Brask Launcher is open source software; its source code can be viewed at "
            "https://github.com/tarvex/brask-launcher");
  log::info(kTarget, "Main window loaded");
  return {};
}

void on_run_event(shell::App&, shell::RunEvent event) {
  if (event == shell::RunEvent::ExitRequested || event == shell::RunEvent::Exit) {
    clear_temp_folder(folder::data_location().temp);
  }
}

std::expected<void, std::string> open_path(const std::string& path,
                                           const std::optional<std::string>& with) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return std::unexpected(shared::os_error_text(
        ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  // The path is one argument of the vector, never part of a shell line.
  if (with) return spawn_detached({*with, path});
  return spawn_detached({"xdg-open", path});
}

int run(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
  }
  const auto& location = folder::data_location();
  std::error_code ec;
  std::filesystem::create_directories(location.music, ec);
  if (ec) stop("Unable to create application data directory");

  auto& logger = log::Logger::global();
  logger.add_sink(std::make_shared<log::StdoutSink>());
  logger.add_sink(std::make_shared<log::FileSink>(location.logs, kPackageName, nullptr));

  write_launcher_profile(location.root);

  shell::App app;
  register_plugins(app);
  auto context = context_on_large_stack();
  app.set_capabilities(context.capabilities);
  app.set_run_event_handler(on_run_event);
  // The web view's output of the logger: each record as the event "log://log".
  auto view_sink = std::make_shared<log::CallbackSink>(
      [&app](const log::Record& record, const std::string& line) {
        app.emit("log://log", Json{{"message", line}, {"level", static_cast<int>(record.level)}});
      });
  logger.add_sink(view_sink);
  app.build();

  if (!headless) {
    std::fprintf(stderr,
                 "brask-launcher: this build has no window yet; running headless (one JSON call "
                 "per line on standard input)\n");
  }
  int code = shell::run_headless(app, std::cin, [&app] {
    if (auto ready = setup_app(app); !ready) stop("Failed to setup app: " + ready.error());
  });
  logger.remove_sink(view_sink);
  return code;
}

}  // namespace brask::app
