#pragma once

// What the whole launches through --headless share: a data folder pointed at the fake game
// services, an instance made and installed there by a running launcher, the settings and
// accounts a launch is given, and what the fake game wrote about its run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher_run.hpp"
#include "support/fake_game_services.hpp"
#include "support/scoped_env.hpp"

namespace brask::testing {

inline constexpr std::string_view kTaskUuid = "0f6e1c5a-7d1b-4c39-9c0e-3b5e8f2d1a44";
inline constexpr std::string_view kIdentifier = "5d0b7e52-0d5f-4c2a-9b3e-6a1c2d3e4f50";
inline constexpr std::string_view kExitedCleanly =
    "[launch][INFO] Minecraft exits with error code exit code: 0";

inline std::string channel(int n) { return "__CHANNEL__:" + std::to_string(n); }

inline Json offline(std::string_view name) {
  return {{"type", "Offline"}, {"data", {{"name", name}, {"uuid", kTaskUuid}, {"skin", nullptr}}}};
}

// An account of an authentication server, as stored: the game gets the agent and the server's
// metadata.
inline Json yggdrasil_account(std::string_view api_root, std::string_view token) {
  return {{"api_root", api_root},
          {"username", "steve@example.com"},
          {"access_token", token},
          {"client_token", "client"},
          {"identifier", kIdentifier},
          {"profile", {{"id", kTaskUuid}, {"name", "Steve"}, {"properties", nullptr}}},
          {"textures", Json::object()},
          {"added_at", 1700000000000}};
}

inline Json yggdrasil(std::string_view api_root, std::string_view token) {
  return {{"type", "Yggdrasil"}, {"data", yggdrasil_account(api_root, token)}};
}

class LaunchEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.write_endpoints(data_);
    env_ = launcher_env(dir_.path());
    for (const auto& [key, value] : ScopedEnv::without_proxies()) env_[key] = value;
  }

  static Json instance() {
    return {
        {"config", {{"name", "Test instance"}, {"runtime", {{"minecraft", fake_game::kRelease}}}}},
        {"installed", false},
        {"id", "inst"},
        {"last_played", nullptr},
        {"has_background", false}};
  }
  // Settings with a fixed heap (its automatic size depends on the machine).
  static Json config(Json account, Json launch = Json::object()) {
    launch["auto_memory"] = false;
    launch["max_memory"] = 1024;
    return {{"current_account", std::move(account)}, {"language", "en_us"}, {"launch", launch}};
  }
  static std::string spawn(int id, const Json& config, int channel_number) {
    return call_line(
        id, "plugin:launch|cmd_spawn_launch_task",
        {{"config", config}, {"instance", instance()}, {"channel", channel(channel_number)}});
  }

  // A launcher with the instance created and installed (its answers 1 and 2).
  std::unique_ptr<ChildProcess> installed_launcher() {
    auto launcher = std::make_unique<ChildProcess>(
        std::vector<std::string>{launcher_binary(), "--headless"}, env_);
    launcher->write(call_line(1, "plugin:instance|cmd_create_instance",
                              {{"config", instance()["config"]}, {"id", "inst"}}));
    EXPECT_TRUE(wait_for_answer(*launcher, 1)) << launcher->err();
    launcher->write(call_line(
        2, "plugin:install|cmd_spawn_install_task",
        {{"config", config(offline("Steve"))}, {"instance", instance()}, {"channel", channel(2)}}));
    EXPECT_TRUE(wait_for_answer(*launcher, 2)) << launcher->err();
    return launcher;
  }
  // Sends a call and waits for its answer.
  static void ask(ChildProcess& launcher, int id, const std::string& line) {
    launcher.write(line);
    EXPECT_TRUE(wait_for_answer(launcher, id)) << launcher.err();
  }
  // Waits until `count` log lines end with `suffix`.
  static void wait_for_log(ChildProcess& launcher, std::string_view suffix, size_t count = 1) {
    size_t seen = 0;  // each wait reads the lines from the first, each line once
    auto match = [&](const std::string& l) { return l.ends_with(suffix) && ++seen == count; };
    EXPECT_TRUE(launcher.wait_for_line(match, std::chrono::seconds(60))) << suffix;
  }
  static brask::testing::Run finish(ChildProcess& launcher) {
    launcher.close_input();
    EXPECT_EQ(launcher.wait(std::chrono::seconds(20)), 0) << launcher.err();
    return read_run(launcher);
  }

  std::filesystem::path instance_dir() const { return data_ / "instances" / "inst"; }
  Json game_run() const { return Json::parse(read_text(instance_dir() / "fake-game-run.json")); }
  bool pwned() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (entry.path().filename() == "pwned") return true;
    }
    return false;
  }

  TempDir dir_;
  std::filesystem::path data_ = dir_ / "home/.brask";
  FakeGameServices services_{{.asset_objects = 8}};
  Environment env_;
};

}  // namespace brask::testing
