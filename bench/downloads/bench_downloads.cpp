// The download benchmark's own side (bench/downloads/run.sh drives it):
//   generate <folder> <small> <large>    files of 4-64 KB and of 1-3 MB, and manifest.tsv
//   aria2-input <manifest> <base> <dest> the same list as an aria2c input file with SHA-1 checks
//   verify <manifest> <folder>           checks every file present, as the downloader does
//   download <manifest> <base> <dest>    fetches every file with download_files
// verify prints "<seconds> <peak resident KiB>"; download prints "<seconds> <peak resident KiB>
// <resident KiB before the download>", so that the download's own memory can be told apart from
// the task list the caller built.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/process_memory.hpp"
#include "download/batch.hpp"
#include "download/verify.hpp"
#include "shared/digest.hpp"

namespace {

namespace fs = std::filesystem;
using brask::download::Checksum;
using brask::download::DownloadTask;
using brask::download::DownloadTaskType;

struct Entry {
  std::string path;  // relative, with '/'
  std::uint64_t size = 0;
  std::string sha1;
};

std::vector<Entry> read_manifest(const fs::path& file) {
  std::vector<Entry> out;
  std::ifstream in(file);
  Entry e;
  while (in >> e.path >> e.size >> e.sha1) out.push_back(e);
  return out;
}

using brask::bench::peak_kib;
using brask::bench::resident_kib;

std::vector<DownloadTask> tasks_of(const std::vector<Entry>& entries, const std::string& base,
                                   const fs::path& dest) {
  std::vector<DownloadTask> tasks;
  tasks.reserve(entries.size());
  for (const auto& e : entries) {
    tasks.push_back({base + "/" + e.path, dest / e.path, e.size, Checksum::sha1(e.sha1),
                     DownloadTaskType::Unknown});
  }
  return tasks;
}

int generate(const fs::path& folder, int small, int large) {
  std::mt19937_64 random(20240501);
  std::ofstream manifest(folder / "manifest.tsv");
  std::string bytes;
  auto write = [&](const std::string& relative, std::uint64_t size) {
    bytes.resize(size);
    for (size_t i = 0; i + 8 <= size; i += 8) {
      std::uint64_t v = random();
      std::memcpy(bytes.data() + i, &v, 8);
    }
    auto path = folder / "files" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    brask::shared::Digest digest(brask::shared::DigestKind::Sha1);
    digest.update(bytes);
    manifest << relative << '\t' << size << '\t' << digest.finish_hex() << '\n';
  };
  std::uniform_int_distribution<std::uint64_t> small_size(4 * 1024, 64 * 1024);
  std::uniform_int_distribution<std::uint64_t> large_size(1024 * 1024, 3 * 1024 * 1024);
  for (int i = 0; i < small; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "objects/%02x/object-%05d", i % 256, i);
    write(name, small_size(random));
  }
  for (int i = 0; i < large; ++i) {
    write("libraries/lib-" + std::to_string(i) + ".jar", large_size(random));
  }
  return 0;
}

int aria2_input(const fs::path& manifest, const std::string& base, const fs::path& dest) {
  for (const auto& e : read_manifest(manifest)) {
    std::cout << base << '/' << e.path << "\n  dir=" << dest.string() << "\n  out=" << e.path
              << "\n  checksum=sha-1=" << e.sha1 << '\n';
  }
  return 0;
}

int verify(const fs::path& manifest, const fs::path& folder) {
  auto tasks = tasks_of(read_manifest(manifest), "http://unused", folder);
  auto began = std::chrono::steady_clock::now();
  auto left = brask::download::verify_existing_files(std::move(tasks), {});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!left.empty()) {
    std::cerr << left.size() << " files did not verify\n";
    return 1;
  }
  std::cout << seconds << ' ' << peak_kib() << '\n';
  return 0;
}

int download(const fs::path& manifest, const std::string& base, const fs::path& dest) {
  auto tasks = tasks_of(read_manifest(manifest), base, dest);
  long before = resident_kib();
  auto began = std::chrono::steady_clock::now();
  auto result = brask::download::download_files(std::move(tasks), {}, {});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!result) {
    std::cerr << "download failed: " << result.error().message << '\n';
    return 1;
  }
  std::cout << seconds << ' ' << peak_kib() << ' ' << before << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "generate") {
    return generate(args[1], std::stoi(args[2]), std::stoi(args[3]));
  }
  if (args.size() == 4 && args[0] == "aria2-input") return aria2_input(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "verify") return verify(args[1], args[2]);
  if (args.size() == 4 && args[0] == "download") return download(args[1], args[2], args[3]);
  std::cerr << "usage: see the top of bench_downloads.cpp\n";
  return 2;
}
