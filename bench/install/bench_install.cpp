// The install benchmark's own side (bench/install/run.sh drives it):
//   bench_install install <data root> <game version>
// installs the plain game version into the instance "bench" as the install command does, against
// the services named by "endpoints.json" in the data root, with the game's own Java not preferred
// (the reference tools fetch the game's files only). Prints "<seconds> <peak resident KiB>
// <resident KiB before>".
//   bench_install lists <data root> <game version> <folder>
// writes the same game's file list for the reference tools into <folder>: "curl.txt" (curl's
// configuration, each file below <folder>/files) and "sha1.txt" (`sha1sum -c` input for every
// file with a digest, relative to <folder>/files). Prints the number of files.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/support/process_memory.hpp"
#include "http/endpoints.hpp"
#include "install/install_task.hpp"
#include "install/vanilla.hpp"

namespace {

namespace fs = std::filesystem;
using brask::download::Checksum;

int install(const fs::path& root, const std::string& version) {
  brask::install::InstallPlaces places;
  auto& location = places.location;
  location.root = root;
  location.instances = root / "instances";
  location.runtime = root / "runtime";
  location.temp = root / "temp";
  places.platform = brask::platform::platform_info();
  fs::create_directories(location.instances / "bench");
  brask::config::Config config;
  config.prefer_mojang_java = false;
  config.language = "en_us";
  brask::instance::Instance instance;
  instance.id = "bench";
  instance.config.name = "bench";
  instance.config.runtime.minecraft = version;
  brask::install::InstallProgress progress;

  long before = brask::bench::resident_kib();
  auto began = std::chrono::steady_clock::now();
  auto done = brask::install::run_install_task(config, instance, progress, places);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!done) {
    std::cerr << "install failed: " << done.error().display() << '\n';
    return 1;
  }
  std::cout << seconds << ' ' << brask::bench::peak_kib() << ' ' << before << '\n';
  return 0;
}

int lists(const fs::path& root, const std::string& version, const fs::path& folder) {
  auto tasks = brask::install::game_download_tasks(version, brask::install::game_directories(root));
  if (!tasks) {
    std::cerr << "batch failed: " << tasks.error().display() << '\n';
    return 1;
  }
  fs::create_directories(folder);
  std::ofstream curl(folder / "curl.txt");
  std::ofstream sha1(folder / "sha1.txt");
  for (const auto& task : *tasks) {
    auto relative = task.file.lexically_relative(root).string();
    curl << "url = \"" << task.url << "\"\noutput = \"" << (folder / "files" / relative).string()
         << "\"\n";
    if (task.checksum.kind == Checksum::Kind::Sha1) {
      sha1 << task.checksum.hex << "  " << relative << '\n';
    }
  }
  std::cout << tasks->size() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "install" && argc == 4) || (mode == "lists" && argc == 5))) {
    std::cerr << "usage: bench_install install <data root> <game version>\n"
                 "       bench_install lists <data root> <game version> <folder>\n";
    return 2;
  }
  fs::path root = fs::absolute(argv[2]);
  brask::http::set_endpoints_file(root / "endpoints.json");
  if (mode == "install") return install(root, argv[3]);
  return lists(root, argv[3], fs::absolute(argv[4]));
}
