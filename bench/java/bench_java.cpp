// The Java scan benchmark's own side (bench/java/run.sh drives it):
//   generate <root> <java> <count>
//                 <count> installations below <root>/usr/lib/jvm whose bin/java runs <java>,
//                 each with its own release file
//   scan <root> <java home> <rounds>
//                 the scan as the scan command runs it, with <java home> as JAVA_HOME and
//                 nothing on PATH; prints the seconds and the runtimes found of each round
//   sequential <java> <count>
//                 <java> -XshowSettings:properties -version, <count> times one after another;
//                 prints the seconds they took together
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "java_runtime/scanner.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int generate(const fs::path& root, const std::string& java, int count) {
  for (int i = 0; i < count; ++i) {
    auto home = root / "usr/lib/jvm" / fmt::format("fake-{:02}", i);
    fs::create_directories(home / "bin");
    std::ofstream(home / "bin/java") << "#!/bin/sh\nexec '" << java << "' \"$@\"\n";
    fs::permissions(home / "bin/java", fs::perms::owner_all);
    std::ofstream(home / "release") << fmt::format("JAVA_VERSION=\"17.0.{}\"\n", i);
  }
  return 0;
}

int scan(const fs::path& root, const std::string& java_home, int rounds) {
  brask::java_runtime::ScanOptions options;
  options.places = {java_home, std::nullopt, std::nullopt, root};
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    auto found = brask::java_runtime::scan_java_runtimes({}, {}, options);
    size_t valid = 0;
    for (const auto& runtime : found.value_or(std::vector<brask::java_runtime::JavaRuntime>{})) {
      valid += runtime.is_valid ? 1 : 0;
    }
    fmt::print("{:.4f} {}\n", seconds_since(start), valid);
  }
  return 0;
}

int sequential(const std::string& java, int count) {
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::string a = "-XshowSettings:properties", b = "-version";
    char* argv[] = {const_cast<char*>(java.c_str()), a.data(), b.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, java.c_str(), &actions, nullptr, argv, environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  fmt::print("{:.4f}\n", seconds_since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 5) return generate(argv[2], argv[3], std::stoi(argv[4]));
  if (mode == "scan" && argc == 5) return scan(argv[2], argv[3], std::stoi(argv[4]));
  if (mode == "sequential" && argc == 4) return sequential(argv[2], std::stoi(argv[3]));
  fmt::print(stderr, "usage: see the head of bench_java.cpp\n");
  return 2;
}
