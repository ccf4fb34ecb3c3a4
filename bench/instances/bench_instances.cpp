// The instance benchmark's own side (bench/instances/run.sh drives it):
//   generate-logs <instances> <count> <logs> <KiB>
//                          instances with `logs` gzip-compressed game logs of about KiB
//                          inflated each
//   playtime <instances>   the play time of every instance, one after another, as the
//                          listing's "Playtime" order computes it
//   generate-list <instances> <count>
//                          instances as the launcher leaves them: a full instance.toml, the
//                          install marker, the startup script, a latest.log and two older logs
//   list <instances> <order> <rounds>
//                          cmd_list_instances through the command path, `rounds` calls
// playtime prints "<seconds> <total play seconds> <timestamped lines> <peak resident KiB>";
// list prints the milliseconds of each call.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "bench/support/process_memory.hpp"
#include "folder/data_location.hpp"
#include "instance/playtime.hpp"
#include "instance/plugin.hpp"
#include "support/command_harness.hpp"
#include "support/world_builder.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// The default level, as gzip writes logs.
using brask::testing::world::gzip;

// A game log of about `bytes`: stamped lines from the game's threads, with the occasional
// unstamped line of a stack trace.
std::string game_log(std::mt19937_64& random, size_t bytes) {
  static const char* kThreads[] = {"Render thread/INFO", "Server thread/INFO", "Worker-Main-3/WARN",
                                   "Render thread/WARN", "IO-Worker-12/INFO"};
  static const char* kWords[] = {"Loaded", "chunk",  "texture",  "minecraft", "sound",
                                 "entity", "atlas",  "resource", "reload",    "player",
                                 "joined", "the",    "game",     "Preparing", "spawn",
                                 "area:",  "Saving", "world",    "took",      "ms"};
  std::string out;
  out.reserve(bytes + 256);
  unsigned seconds = 8 * 3600 + static_cast<unsigned>(random() % 3600);
  while (out.size() < bytes) {
    if (random() % 40 == 0) {
      out += fmt::format("\tat net.minecraft.class_{}.method_{}(class_{}.java:{})\n",
                         random() % 9000, random() % 30000, random() % 9000, random() % 800);
      continue;
    }
    seconds += static_cast<unsigned>(random() % 3);
    out += fmt::format("[{:02}:{:02}:{:02}] [{}]: ", seconds / 3600 % 24, seconds / 60 % 60,
                       seconds % 60, kThreads[random() % 5]);
    for (int w = 3 + static_cast<int>(random() % 10); w > 0; --w) {
      out += kWords[random() % 20];
      out += w > 1 ? ' ' : '\n';
    }
  }
  return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

int generate_logs(const fs::path& instances, int count, int logs, size_t kib) {
  std::mt19937_64 random(7);
  for (int i = 0; i < count; ++i) {
    for (int l = 0; l < logs; ++l) {
      write_file(instances / fmt::format("instance-{}", i) / "logs" /
                     fmt::format("2024-05-{:02}-{}.log.gz", l % 28 + 1, l),
                 gzip(game_log(random, kib * 1024)));
    }
  }
  return 0;
}

int playtime(const fs::path& instances) {
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(instances)) folders.push_back(e.path());
  auto start = Clock::now();
  std::uint64_t total = 0;
  for (const auto& folder : folders)
    total += brask::instance::calculate_playtime(folder).value_or(0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::cout << fmt::format("{:.4f} {} {}\n", seconds, total, brask::bench::peak_kib());
  return 0;
}

constexpr std::string_view kInstanceToml = R"(name = "Instance {0}"
icon = "grass_block"
group = [
    "starred",
    "modded",
]
use_as_launcher_background = false

[runtime]
minecraft = "{1}"
mod_loader_type = "Fabric"
mod_loader_version = "0.15.11"

[launch_config]
enable_instance_specific_settings = true
max_memory = 4096
width = 1280
height = 720
extra_jvm_args = "-XX:+UseStringDeduplication"
gc = "G1"

[launch_config.server]
ip = "127.0.0.1"
port = 25565
)";

int generate_list(const fs::path& instances, int count) {
  std::mt19937_64 random(11);
  const char* versions[] = {"1.20.1", "1.21", "1.8.9", "24w14a", "1.20.5-rc1", "1.16.5", "b1.7.3"};
  for (int i = 0; i < count; ++i) {
    auto folder = instances / fmt::format("instance-{}", i);
    write_file(folder / "instance.toml",
               fmt::format(fmt::runtime(kInstanceToml), i, versions[random() % 7]));
    write_file(folder / ".install.lock", "ok");
    write_file(folder / ".cache" / "brask-launch.sh",
               fmt::format("#!/bin/sh\n# Brask Launcher has created this file at {}.\ncd \"{}\"\n",
                           1700000000000 + random() % 10000000000, folder.string()));
    write_file(folder / "logs" / "latest.log", game_log(random, 8 * 1024));
    for (int l = 0; l < 2; ++l) {
      write_file(folder / "logs" / fmt::format("2024-05-0{}-1.log.gz", l + 1),
                 gzip(game_log(random, 16 * 1024)));
    }
  }
  return 0;
}

int list(const fs::path& instances, const std::string& order, int rounds) {
  brask::shell::App app;
  app.register_plugin(brask::instance::make_instance_plugin());
  app.set_capabilities({"plugin:instance|cmd_list_instances"});
  app.build();
  auto location = std::make_shared<brask::folder::DataLocation>();
  location->instances = instances;
  app.manage(location);
  brask::testing::CommandHarness harness(app);
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    auto answer = harness.call("plugin:instance|cmd_list_instances", {{"sortBy", order}});
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!answer) {
      std::cerr << answer.error().dump() << "\n";
      return 1;
    }
    std::cout << fmt::format("{:.2f} {}\n", ms, answer->size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 5 && a[0] == "generate-logs") {
    return generate_logs(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoul(a[4]));
  }
  if (a.size() == 2 && a[0] == "playtime") return playtime(a[1]);
  if (a.size() == 3 && a[0] == "generate-list") return generate_list(a[1], std::stoi(a[2]));
  if (a.size() == 4 && a[0] == "list") return list(a[1], a[2], std::stoi(a[3]));
  std::cerr << "usage: see the head of bench_instances.cpp\n";
  return 2;
}
