// The launch benchmark's own side (bench/launch/run.sh drives it), against the services named
// by "endpoints.json" in the data root:
//   bench_launch install <data root>
// installs the game version 1.20.1 into the instance "bench" as the install command does (the
// game's own Java runtime included).
//   bench_launch start <data root> <stamp file> <java> <rounds>
// launches the instance once (writing the completion markers), makes the game's own runtime's
// `bin/java` a script that writes the time to <stamp file> and runs <java>, then launches it
// `rounds` times more with an offline account and fresh markers, as the launch command does. Prints
// per round "<ms from the call to the Java process's start> <ms of one `<java> -version` run>".
//   bench_launch check <data root>
// removes the instance's asset and library markers and runs the launch's file check of both
// (every file present). Prints its seconds.
//   bench_launch lists <data root> <file>
// writes `sha1sum -c` input for the same files (those with a SHA-1) (relative to the data root) to
// <file>. Prints their number.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "http/endpoints.hpp"
#include "install/game_files.hpp"
#include "install/install_task.hpp"
#include "launch/complete.hpp"
#include "launch/launch_task.hpp"
#include "launch/version_files.hpp"
#include "shared/child_process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kVersion = "1.20.1";

brask::folder::DataLocation location_at(const fs::path& root) {
  brask::folder::DataLocation location;
  location.root = root;
  location.authlib_injector = root / "authlib-injector.jar";
  location.instances = root / "instances";
  location.runtime = root / "runtime";
  location.temp = root / "temp";
  return location;
}

brask::instance::Instance bench_instance() {
  brask::instance::Instance instance;
  instance.id = "bench";
  instance.config.name = "bench";
  instance.config.runtime.minecraft = std::string(kVersion);
  return instance;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int install(const fs::path& root) {
  brask::install::InstallPlaces places{location_at(root), brask::platform::platform_info(), {}};
  fs::create_directories(places.location.instances / "bench");
  brask::config::Config config;
  config.language = "en_us";
  brask::install::InstallProgress progress;
  auto done = brask::install::run_install_task(config, bench_instance(), progress, places);
  if (!done) {
    std::cerr << "install failed: " << done.error().display() << '\n';
    return 1;
  }
  return 0;
}

double unix_seconds_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int start(const fs::path& root, const fs::path& stamp, const std::string& java, int rounds) {
  brask::launch::LaunchPlaces places;
  places.location = location_at(root);
  places.platform = brask::platform::platform_info();
  brask::config::Config config;
  config.current_account = brask::account::OfflineAccount{"Bench", {}, std::nullopt};
  brask::launch::GameMonitors monitors;
  auto launch = [&] {
    auto stage = std::make_shared<brask::launch::SharedLaunchStage>();
    return brask::launch::run_launch_task(config, bench_instance(), stage, places, monitors);
  };
  // The first launch checks every file and writes the markers the measured ones find fresh;
  // then the runtime's executable becomes the script that notes when Java starts.
  if (auto first = launch(); !first) {
    std::cerr << "launch failed: " << first.error().display() << '\n';
    return 1;
  }
  bool stamping = false;
  for (const auto& entry : fs::recursive_directory_iterator(places.location.runtime)) {
    if (entry.path().filename() != "java" || entry.path().parent_path().filename() != "bin") {
      continue;
    }
    fs::remove(entry.path());
    std::ofstream(entry.path()) << "#!/bin/sh\ndate +%s.%N > '" << stamp.string() << "'\nexec '"
                                << java << "' \"$@\"\n";
    fs::permissions(entry.path(), fs::perms::owner_all);
    stamping = true;
    break;
  }
  if (!stamping) {
    std::cerr << "no runtime executable\n";
    return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    fs::remove(stamp);
    double called = unix_seconds_now();
    auto launched = launch();
    if (!launched) {
      std::cerr << "launch failed: " << launched.error().display() << '\n';
      return 1;
    }
    std::ifstream in(stamp);
    double started = 0;
    if (!(in >> started)) {
      std::cerr << "the Java runtime left no stamp\n";
      return 1;
    }
    auto began = Clock::now();
    brask::shared::ChildOptions quiet;
    brask::shared::run_child({java, "-version"}, quiet, {}, [](auto, auto) {});
    double version = seconds_since(began);
    std::cout << (started - called) * 1000 << ' ' << version * 1000 << '\n';
  }
  return 0;
}

int check(const fs::path& root) {
  auto location = location_at(root);
  auto folder = location.instances / "bench";
  fs::remove(folder / brask::launch::kAssetsMarker);
  fs::remove(folder / brask::launch::kLibrariesMarker);
  brask::launch::FileCompletion completion;
  completion.instance_dir = folder;
  completion.dirs = brask::install::game_directories(root);
  completion.runtime = bench_instance().config.runtime;
  brask::launch::SharedLaunchStage stage;
  auto began = Clock::now();
  auto done = brask::launch::complete_game_files(completion, stage);
  double seconds = seconds_since(began);
  if (!done) {
    std::cerr << "check failed: " << done.error().display() << '\n';
    return 1;
  }
  std::cout << seconds << '\n';
  return 0;
}

int lists(const fs::path& root, const fs::path& file) {
  auto dirs = brask::install::game_directories(root);
  auto version = brask::launch::load_launch_version(dirs, bench_instance().config.runtime);
  if (!version || !version->asset_index) {
    std::cerr << "no version\n";
    return 1;
  }
  auto assets = brask::install::asset_download_tasks(*version->asset_index, dirs);
  auto libraries = brask::install::library_download_tasks(dirs, version->libraries);
  if (!assets || !libraries) {
    std::cerr << "no tasks\n";
    return 1;
  }
  std::ofstream out(file);
  size_t count = 0;
  for (const auto* tasks : {&*assets, &*libraries}) {
    for (const auto& task : *tasks) {
      if (task.checksum.kind != brask::download::Checksum::Kind::Sha1) continue;
      out << task.checksum.hex << "  " << task.file.lexically_relative(root).string() << '\n';
      ++count;
    }
  }
  std::cout << count << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  bool ok = (mode == "install" && argc == 3) || (mode == "start" && argc == 6) ||
            (mode == "check" && argc == 3) || (mode == "lists" && argc == 4);
  if (!ok) {
    std::cerr << "usage: bench_launch install <data root>\n"
                 "       bench_launch start <data root> <stamp file> <java> <rounds>\n"
                 "       bench_launch check <data root>\n"
                 "       bench_launch lists <data root> <file>\n";
    return 2;
  }
  fs::path root = fs::absolute(argv[2]);
  brask::http::set_endpoints_file(root / "endpoints.json");
  if (mode == "install") return install(root);
  if (mode == "start") return start(root, fs::absolute(argv[3]), argv[4], std::stoi(argv[5]));
  if (mode == "check") return check(root);
  return lists(root, fs::absolute(argv[3]));
}
