// Whole launches through --headless against the fake game services, with the fake game (the
// client jar the services serve, compiled from tests/support/java/game): an offline account
// installs and starts the game from an empty data folder, the game gets exactly the arguments
// built for it whatever its player name holds, the stages reach the channel, the launch is
// recorded and read back; the game's output is read whatever it prints (the token masked, an
// authentication server's account with the agent) and the game outlives the launcher; the failures
// before a game starts, one launch at a time and a cancel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "launch_fixture.hpp"
#include "support/java_fixtures.hpp"
#include "support/wait.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
namespace fake_game = testing::fake_game;
using std::chrono::milliseconds;
using testing::call_line;
using testing::channel;
using testing::kExitedCleanly;
using testing::kIdentifier;
using testing::kTaskUuid;
using testing::LaunchEndToEnd;
using testing::offline;
using testing::read_text;
using testing::yggdrasil;

// Shell text in a player name: the startup script must hand it over, never run it.
constexpr std::string_view kHostileName = "$(touch pwned)`touch pwned`;touch pwned&\"'";

TEST_F(LaunchEndToEnd, AnOfflineAccountInstallsAndStartsTheGameFromAnEmptyDataFolder) {
  std::string release(fake_game::kRelease);
  // The file check and the game's start last long enough for the 100 ms reports to show them.
  auto version = Json::parse(*services_.file("/meta/mc/game/version_manifest_v2.json"));
  for (const auto& v : version["versions"]) {
    if (v["id"] != release) continue;
    auto meta = Json::parse(
        *services_.file(v["url"].get<std::string>().substr(services_.base_url().size())));
    std::string index =
        meta["assetIndex"]["url"].get<std::string>().substr(services_.base_url().size());
    testing::FakeReply late;
    late.body = *services_.file(index);
    late.delay = milliseconds(300);
    services_.http().on("GET", index, late);
  }
  auto launcher = installed_launcher();
  auto before = std::chrono::system_clock::now();
  ask(*launcher, 3,
      spawn(
          3,
          config(offline(kHostileName),
                 {{"extra_jvm_args", "-Dfakegame.delay=300 -Dfakegame.note=$(touch${IFS}pwned)"}}),
          3));
  wait_for_log(*launcher, kExitedCleanly);
  ask(*launcher, 4, call_line(4, "plugin:instance|cmd_get_instance_by_id", {{"id", "inst"}}));
  auto after = std::chrono::system_clock::now();
  auto run = finish(*launcher);

  EXPECT_EQ(run.value(2), nullptr);
  const Json& pid = run.value(3);
  ASSERT_TRUE(pid.is_number_unsigned()) << pid;
  auto versions = data_ / "versions" / release;
  auto assets = data_ / "assets";
  Json game = game_run();
  EXPECT_EQ(game["args"], Json({"--username",    kHostileName,
                                "--version",     release,
                                "--gameDir",     instance_dir().string(),
                                "--assetsDir",   assets.string(),
                                "--assetIndex",  fake_game::kAssetIndex,
                                "--uuid",        kTaskUuid,
                                "--accessToken", "802367",
                                "--clientId",    "clientid",
                                "--xuid",        "auth_xuid",
                                "--userType",    "mojang",
                                "--versionType", "release",
                                "--width",       "854",
                                "--height",      "480"}));
  EXPECT_EQ(
      game["jvm"],
      Json({"-Dminecraft.client.jar=" + (versions / (release + ".jar")).string(), "-Xmx1024M",
            "-XX:+UseG1GC", "-XX:+UnlockExperimentalVMOptions", "-XX:G1NewSizePercent=20",
            "-XX:G1ReservePercent=20", "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=16M",
            "-Dfakegame.delay=300", "-Dfakegame.note=$(touch${IFS}pwned)",
            "-Dlog4j.configurationFile=" + (versions / "log4j2.xml").string(),
            "-Djava.library.path=" + (versions / "brask-natives").string(),
            "-Dminecraft.launcher.brand=Brask_Launcher", "-Dminecraft.launcher.version=0.0.0"}));
  EXPECT_FALSE(pwned()) << "the player name and the extra arguments ran nothing";

  auto seen = run.jobs(3);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "Prepare");
  for (auto job : {"CompleteFiles", "WaitForLaunch"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), job), seen.end()) << job;
  }
  const std::vector<std::string> order = {
      "Prepare",       "InstallAuthlibInjector", "CompleteFiles",  "GenerateScriptlet",
      "WaitForLaunch", "LogSettingUser",         "LogLwjglVersion"};
  auto rank = [&](const std::string& job) { return std::find(order.begin(), order.end(), job); };
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [&](const auto& a, const auto& b) {
    return rank(a) < rank(b);
  })) << Json(seen);

  Json statistics = Json::parse(read_text(data_ / "statistics.json"));
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_EQ(statistics[0]["profile"], Json({{"Offline", kTaskUuid}}));
  EXPECT_EQ(statistics[0]["instance_id"], "inst");
  auto ms = [](auto t) {
    return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
  };
  auto last_played = run.value(4)["last_played"];
  ASSERT_TRUE(last_played.is_number_unsigned()) << run.value(4);
  EXPECT_GE(last_played.get<long long>(), ms(before));
  EXPECT_LE(last_played.get<long long>(), ms(after));

  auto script_path = instance_dir() / ".cache/brask-launch.sh";
  EXPECT_EQ(run.log_count("[launch][INFO] Running chmod +x " + script_path.string()), 1u);
  struct stat script {};
  ASSERT_EQ(::stat(script_path.c_str(), &script), 0);
  EXPECT_EQ(script.st_mode & 07777, 0700u);
  for (auto marker : {".brask-assets-ok", ".brask-libraries-ok", ".java-runtime-ok"}) {
    EXPECT_TRUE(fs::exists(instance_dir() / marker)) << marker;
  }
}

TEST_F(LaunchEndToEnd, TheGamesOutputIsReadWhateverItPrintsAndTheGameOutlivesTheLauncher) {
  auto launcher = installed_launcher();
  Json quick = {{"skip_check_files", true},
                {"extra_jvm_args", "-Dfakegame.invalidUtf8=true -Dfakegame.noise=2097152"}};
  auto api_root = services_.url("authlib_injector", "/yggdrasil");
  ask(*launcher, 3, spawn(3, config(yggdrasil(api_root, "s3cr3t-token"), quick), 3));
  wait_for_log(*launcher, kExitedCleanly);
  auto alive = dir_ / "alive";
  Json lingering = {
      {"skip_check_files", true},
      {"extra_jvm_args", "-Dfakegame.linger=1500 -Dfakegame.alive=" + alive.string()}};
  ask(*launcher, 4, spawn(4, config(offline("Steve"), lingering), 4));
  // The launcher ends at once, without waiting for its game; the game writes on into a pipe
  // nobody reads and finishes its run.
  auto run = finish(*launcher);
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(alive); }));

  EXPECT_TRUE(run.value(3).is_number_unsigned());
  EXPECT_TRUE(run.value(4).is_number_unsigned());
  EXPECT_EQ(run.result.out.find("s3cr3t-token"), std::string::npos);
  EXPECT_EQ(run.log_count("(Session ID is token:******)"), 1u);
  EXPECT_EQ(run.log_count("] [fake agent] authentication server: " + api_root), 1u);
  EXPECT_TRUE(fs::is_regular_file(data_ / "authlib-injector.jar"));
  EXPECT_EQ(run.log_count("] bad \xEF\xBF\xBD\xEF\xBF\xBD ok"), 1u);
  EXPECT_GT(
      run.log_count("] noise noise noise noise noise noise noise noise noise noise noise noise"),
      2097152u / 80);
  Json statistics = Json::parse(read_text(data_ / "statistics.json"));
  ASSERT_EQ(statistics.size(), 2u);
  EXPECT_EQ(statistics[0]["profile"], Json({{"Yggdrasil", kIdentifier}}));
}

TEST_F(LaunchEndToEnd, FailuresBeforeTheGameOneLaunchAtATimeAndACancel) {
  auto launcher = installed_launcher();
  Json quick = {{"skip_check_files", true}};
  ask(*launcher, 3, spawn(3, config(nullptr, quick), 3));
  Json no_java = config(offline("Steve"), quick);
  no_java["prefer_mojang_java"] = false;
  no_java["disabled_java_runtime"] = {testing::java_executable().string()};
  ask(*launcher, 4, spawn(4, no_java, 4));

  // The first launch checks its files (no marker yet) and stalls on the asset index.
  auto manifest = Json::parse(*services_.file("/meta/mc/game/version_manifest_v2.json"));
  std::string index;
  for (const auto& v : manifest["versions"]) {
    if (v["id"] != fake_game::kRelease) continue;
    auto meta = Json::parse(
        *services_.file(v["url"].get<std::string>().substr(services_.base_url().size())));
    index = meta["assetIndex"]["url"].get<std::string>().substr(services_.base_url().size());
  }
  services_.http().on("GET", index, testing::FakeReply::stalling(*services_.file(index), 16));
  launcher->write(spawn(5, config(offline("Steve")), 5));
  ASSERT_TRUE(services_.http().wait_for_stall());
  ask(*launcher, 6, spawn(6, config(offline("Steve")), 6));
  ask(*launcher, 7, call_line(7, "plugin:launch|cmd_cancel_launch_task"));
  EXPECT_TRUE(testing::wait_for_answer(*launcher, 5)) << launcher->err();
  auto run = finish(*launcher);

  EXPECT_EQ(run.error(3), Json({{"kind", "InvalidProfile"}}));
  EXPECT_EQ(run.error(4), Json({{"kind", "NoSuitableJavaRuntime"}}));
  EXPECT_EQ(run.error(6), Json({{"kind", "AnothorInstanceLaunching"}}));
  EXPECT_EQ(run.value(7), nullptr);
  Json aborted = run.error(5);
  EXPECT_EQ(aborted["kind"], "Aborted");
  EXPECT_TRUE(aborted["message"].get<std::string>().ends_with(" was cancelled")) << aborted;
  auto at = [&](std::string_view suffix) {
    return std::find_if(run.logs.begin(), run.logs.end(),
                        [&](const std::string& l) { return l.ends_with(suffix); });
  };
  ASSERT_NE(at("[launch][WARN] Cancelling launch!"), run.logs.end());
  EXPECT_LT(at("[launch][WARN] Cancelling launch!"), at("[launch][WARN] Launch cancelled"));
  EXPECT_FALSE(fs::exists(instance_dir() / "fake-game-run.json")) << "no game started";
  EXPECT_FALSE(fs::exists(data_ / "statistics.json"));
}

// Launched on a network whose proxy answers every address with its sign-in page: the launch
// fails naming the page and the asset index it stood in for (the version file is fine), and
// keeps nothing of it: the stored index stays as it was, no marker, no game.
TEST_F(LaunchEndToEnd, BehindANetworkSignInPageTheLaunchNamesItAndKeepsNothing) {
  finish(*installed_launcher());
  auto version = Json::parse(read_text(data_ / "versions" / fake_game::kRelease /
                                       (std::string(fake_game::kRelease) + ".json")));
  std::string index_url = version["assetIndex"]["url"];
  auto index_file =
      data_ / "assets" / "indexes" / (version["assetIndex"]["id"].get<std::string>() + ".json");
  std::string stored = read_text(index_file);

  testing::FakeHttp portal;
  portal.on("*", "*", testing::FakeReply::sign_in_page());
  auto env = env_;
  env["http_proxy"] = portal.base_url();
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  ask(launcher, 1, spawn(1, config(offline("Steve")), 1));
  auto run = finish(launcher);
  EXPECT_EQ(run.error(1),
            Json({{"kind", "Network"},
                  {"message", "the answer for url (" + index_url +
                                  ") is a web page (HTTP status 200 OK), not the expected file: a "
                                  "network sign-in page is the likely cause"}}));
  EXPECT_EQ(read_text(index_file), stored);
  EXPECT_FALSE(fs::exists(instance_dir() / ".brask-assets-ok"));
  EXPECT_FALSE(fs::exists(instance_dir() / "fake-game-run.json"));
}

}  // namespace
}  // namespace brask
