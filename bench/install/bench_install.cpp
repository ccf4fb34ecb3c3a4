// The game-file benchmark's own side (bench/install/run.sh drives it):
//   bench_install <data root> <game version> [<aria2 input file>]
// builds the game's download batch against the services named by "endpoints.json" in the data
// root and brings every file to disk, as an install does. Prints "<seconds> <peak resident KiB>
// <resident KiB before> <files in the batch>"; with an input file, also writes the batch there
// as aria2c input (with a SHA-1 check per file that has one), below `<data root>.aria2`.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/support/process_memory.hpp"
#include "download/batch.hpp"
#include "http/endpoints.hpp"
#include "install/vanilla.hpp"

namespace {

namespace fs = std::filesystem;

void write_aria2_input(const std::vector<brask::download::DownloadTask>& tasks,
                       const fs::path& root, const fs::path& file) {
  std::ofstream out(file);
  fs::path dest = root;
  dest += ".aria2";
  for (const auto& task : tasks) {
    out << task.url << "\n  dir=" << dest.string()
        << "\n  out=" << task.file.lexically_relative(root).string() << '\n';
    if (task.checksum.kind == brask::download::Checksum::Kind::Sha1) {
      out << "  checksum=sha-1=" << task.checksum.hex << '\n';
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: bench_install <data root> <game version> [<aria2 input file>]\n";
    return 2;
  }
  fs::path root = fs::absolute(argv[1]);
  brask::http::set_endpoints_file(root / "endpoints.json");
  long before = brask::bench::resident_kib();
  auto began = std::chrono::steady_clock::now();
  auto tasks = brask::install::game_download_tasks(argv[2], brask::install::game_directories(root));
  if (!tasks) {
    std::cerr << "batch failed: " << tasks.error().display() << '\n';
    return 1;
  }
  size_t files = tasks->size();
  auto listed = std::chrono::steady_clock::now();
  if (argc == 4) write_aria2_input(*tasks, root, argv[3]);
  auto resumed = std::chrono::steady_clock::now();
  auto done = brask::download::download_files(std::move(*tasks), {}, {});
  double seconds =
      std::chrono::duration<double>(listed - began + (std::chrono::steady_clock::now() - resumed))
          .count();
  if (!done) {
    std::cerr << "download failed: " << done.error().message << '\n';
    return 1;
  }
  std::cout << seconds << ' ' << brask::bench::peak_kib() << ' ' << before << ' ' << files << '\n';
  return 0;
}
