/*
 * Drives the install plugin's commands through a command harness against fake services, with a
 * clock the fixture controls through `now_`. The tests cover the order of the served lists, a game
 * version kept to one path segment, bad arguments, and how long cached lists are served. They also
 * cover a clock before the epoch and an install task that reports progress until it is cancelled.
 */
#include "install/plugin.hpp"

#include <gtest/gtest.h>

#include "folder/data_location.hpp"
#include "install/test_services.hpp"
#include "support/command_harness.hpp"
#include "support/log_capture.hpp"
#include "support/plugin_calls.hpp"
#include "support/wait.hpp"

namespace brask::install {
namespace {

using brask::testing::FakeReply;
using testing::kForgeMetadataPath;
using testing::kManifestPath;
using testing::kNeoforgeLegacyPath;
using testing::kNeoforgePath;

// A fixed start in Unix seconds; the cache tests move `now_` relative to it.
constexpr std::uint64_t kStart = 1'700'000'000;

class InstallCommands : public testing::WithFakeServices {
 protected:
  void SetUp() override {
    WithFakeServices::SetUp();
    brask::testing::register_granted(app_, make_install_plugin());
    auto state = std::make_shared<PluginState>();
    // The commands read the time from `now_` at each call; an empty `now_` gives the clock's
    // failure.
    state->clock = [this] { return now_; };
    app_.manage(state);
  }

  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return harness_.call("plugin:install|" + command, std::move(args));
  }

  std::optional<std::uint64_t> now_ = kStart;
  shell::App app_;
  brask::testing::CommandHarness harness_{app_};
};

// Each list arrives in the service's order. For example, Forge's "47.10.0" comes ahead of
// "47.2.0", and NeoForge's 21.x entries come ahead of its 1.20.1 ones.
TEST_F(InstallCommands, ListsComeInTheirOrders) {
  auto manifest = call("cmd_get_minecraft_version_list");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->dump(), Json::parse(*services_.file(kManifestPath)).dump());

  auto forge = call("cmd_get_forge_version_list");
  ASSERT_TRUE(forge) << forge.error();
  EXPECT_EQ(*forge, (Json{{"1.20.1", {"1.20.1-47.10.0", "1.20.1-47.2.0", "1.20.1-47.0.1"}},
                          {"1.7.10", {"1.7.10-10.13.4.1614-1.7.10", "1.7.10-10.13.2.1291"}}}));

  auto neoforge = call("cmd_get_neoforge_version_list");
  ASSERT_TRUE(neoforge) << neoforge.error();
  EXPECT_EQ(*neoforge, (Json{"21.1.1", "21.1.77", "1.20.1-47.1.3", "1.20.1-47.1.79"}));

  auto quilt = call("cmd_get_quilt_version_list", {{"mcversion", "1.20.1"}});
  ASSERT_TRUE(quilt) << quilt.error();
  std::vector<std::string> loaders;
  for (const auto& v : *quilt) loaders.push_back(v["loader"]["version"]);
  EXPECT_EQ(loaders,
            (std::vector<std::string>{"0.9.0", "0.26.0-beta.1", "0.26.0", "0.20.0", "0.10.0"}));
  EXPECT_EQ((*quilt)[0]["hashed"], nullptr);

  auto fabric = call("cmd_get_fabric_version_list", {{"mcversion", "1.20.1"}});
  ASSERT_TRUE(fabric) << fabric.error();
  EXPECT_EQ(fabric->size(), 3u);
  EXPECT_EQ((*fabric)[1]["loader"]["version"], "0.15.7");
  // A game version with no loaders gives an empty array, not an error.
  auto none = call("cmd_get_fabric_version_list", {{"mcversion", "0.0"}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, Json::array());
}

TEST_F(InstallCommands, GameAndLoaderVersionsStayOnePathSegment) {
  // The slash, question mark and equals sign are percent-encoded into one segment. The fake
  // service has nothing at that path, so the call fails as Network after exactly one request.
  auto answer = call("cmd_get_quilt_version_list", {{"mcversion", "1.20.1/../x?y=1"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error()["kind"], "Network");
  auto sent = services_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/quilt/v3/versions/loader/1.20.1%2F..%2Fx%3Fy%3D1");

  // A missing or wrongly typed `mcversion` fails on the arguments before any request is sent, so
  // the count stays at one.
  auto missing = call("cmd_get_fabric_version_list");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `mcversion` for command `cmd_get_fabric_version_list`: command "
            "cmd_get_fabric_version_list missing required key mcversion");
  EXPECT_FALSE(call("cmd_get_fabric_version_list", {{"mcversion", 1}}));
  EXPECT_EQ(services_.requests().size(), 1u);
}

// The three cached lists, with the paths one fetch requests.
struct CachedList {
  std::string command;
  std::vector<std::string> paths;
};

// NeoForge's fetch requests two paths; the tests count a fetch by the last one.
std::vector<CachedList> cached_lists() {
  return {{"cmd_get_minecraft_version_list", {kManifestPath}},
          {"cmd_get_forge_version_list", {kForgeMetadataPath}},
          {"cmd_get_neoforge_version_list", {kNeoforgeLegacyPath, kNeoforgePath}}};
}

// A list is fresh for up to 1800 s. At kStart + 1800 it is served from the cache; at + 1801 it is
// fetched again and stored with that time, so at + 1900 it is only 99 s old. The time + 100 lies
// before the stored time, so the list is fetched once more.
TEST_F(InstallCommands, CachedListsAreServedForHalfAnHour) {
  for (const auto& list : cached_lists()) {
    auto fetches = [&] { return requests_to(list.paths.back()); };
    size_t before = fetches();
    auto at = [&](std::uint64_t t) {
      now_ = t;
      auto answer = call(list.command);
      EXPECT_TRUE(answer) << list.command << " at " << t;
      return fetches() - before;
    };
    EXPECT_EQ(at(kStart), 1u) << list.command;
    EXPECT_EQ(at(kStart + 1800), 1u) << list.command << ": 1800 s old is still fresh";
    EXPECT_EQ(at(kStart + 1801), 2u) << list.command << ": 1801 s old is fetched again";
    EXPECT_EQ(at(kStart + 1900), 2u) << list.command << ": the new fetch's time counts";
    EXPECT_EQ(at(kStart + 100), 3u) << list.command << ": a time in the future counts as old";
    for (const auto& path : list.paths) EXPECT_EQ(requests_to(path), 3u) << path;
  }
}

// A broken reply ("{") leaves the cache empty. After one good fetch at kStart, a broken reply at +
// 1801 keeps the old list. At + 1802 that list is still too old, so it is fetched again and gives
// the same answer.
TEST_F(InstallCommands, AFailedFetchLeavesTheCacheAsItWas) {
  for (const auto& list : cached_lists()) {
    const auto& path = list.paths.back();
    std::string good = *services_.file(path);
    serve_json(path, "{");
    now_ = kStart;
    auto failed = call(list.command);
    ASSERT_FALSE(failed) << list.command;
    EXPECT_EQ(failed.error()["kind"], "Network") << list.command;

    serve_json(path, good);
    auto filled = call(list.command);
    ASSERT_TRUE(filled) << list.command;
    serve_json(path, "{");
    now_ = kStart + 1801;
    EXPECT_FALSE(call(list.command)) << list.command;
    // Still the old pair, still too old: fetched again, and served once the service is back.
    serve_json(path, good);
    now_ = kStart + 1802;
    size_t before = requests_to(path);
    auto answer = call(list.command);
    ASSERT_TRUE(answer) << list.command;
    EXPECT_EQ(*answer, *filled);
    EXPECT_EQ(requests_to(path), before + 1) << list.command;
  }
}

// With no time, every cached list fails with the fixed text before any request is sent. Once the
// clock is back, the same commands work.
TEST_F(InstallCommands, AClockBeforeTheEpochFailsTheCallNotTheLauncher) {
  now_ = std::nullopt;
  for (const auto& list : cached_lists()) {
    auto answer = call(list.command);
    ASSERT_FALSE(answer) << list.command;
    EXPECT_EQ(answer.error(), "Incorrect System Time");
  }
  EXPECT_TRUE(services_.requests().empty());
  now_ = kStart;
  EXPECT_TRUE(call("cmd_get_minecraft_version_list"));
}

// Sets up the data folders the install needs, then checks that cancelling with nothing running
// answers null and logs nothing.
TEST_F(InstallCommands, AnInstallReportsItsJobEveryPeriodUntilCancelled) {
  auto location = std::make_shared<folder::DataLocation>();
  location->root = dir_ / "data";
  location->instances = location->root / "instances";
  location->runtime = location->root / "runtime";
  location->temp = dir_ / "temp";
  std::filesystem::create_directories(location->instances / "inst");
  app_.manage(location);
  brask::testing::LogCapture logs;
  auto idle = call("cmd_cancel_install_task");
  ASSERT_TRUE(idle);
  EXPECT_EQ(*idle, nullptr);
  EXPECT_TRUE(logs.records().empty()) << "nothing to cancel, nothing logged";

  // The install waits in its first step for the manifest.
  services_.http().on("GET", kManifestPath, FakeReply::stalling(*services_.file(kManifestPath), 8));
  Json instance = {{"config", {{"name", "Waiting"}, {"runtime", {{"minecraft", "1.20.1"}}}}},
                   {"installed", false},
                   {"id", "inst"},
                   {"last_played", nullptr},
                   {"has_background", false}};
  auto install = harness_.start(
      "plugin:install|cmd_spawn_install_task",
      {{"config", Json::object()}, {"instance", instance}, {"channel", "__CHANNEL__:3"}});
  ASSERT_TRUE(services_.http().wait_for_stall());
  ASSERT_TRUE(brask::testing::eventually([&] { return harness_.outlet().count(3) >= 3; }));
  for (const auto& message : harness_.messages(3)) EXPECT_EQ(message, Json({{"job", "Prepare"}}));

  // Cancelling ends the install as Aborted. The cancel warning is logged before the install's own
  // warning, and no lock file is left in the instance folder.
  ASSERT_TRUE(call("cmd_cancel_install_task"));
  ASSERT_EQ(install.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto answer = install.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error()["kind"], "Aborted");
  std::vector<std::string> warnings;
  for (const auto& r : logs.records()) {
    if (r.level == log::Level::Warn && r.target == "install") warnings.push_back(r.message);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Cancelling installation!", "Installation cancelled"}));
  EXPECT_FALSE(std::filesystem::exists(location->instances / "inst" / ".install.lock"));
}

}  // namespace
}  // namespace brask::install
