// Multiplayer rooms through --headless: the room library downloaded from a fake host named in
// endpoints.json, checked against the digest built into the program, loaded, a room created
// with its events relayed, and the plugin's shutdown at the end of input.
#include <gtest/gtest.h>

#include "launcher_run.hpp"
#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

using namespace std::chrono_literals;
using testing::call_line;

constexpr std::string_view kPlugin = "plugin:multiplayer|";

std::string multiplayer_command(std::string_view name) {
  return std::string(kPlugin) + std::string(name);
}

TEST(MultiplayerRooms, DownloadedCheckedLoadedAndShutDown) {
  testing::TempDir dir;
  testing::FakeHttp host;
  host.on("GET",
          "/brask-apps/brask-quorrel/releases/download/v0.1.0-dcfd183/"
          "brask_quorrel_x86_64-pc-windows-msvc.dll",
          testing::FakeReply::text(testing::read_text(BRASK_QUORREL_STANDIN)));
  auto root = dir / "home" / ".brask";
  std::filesystem::create_directories(root);
  testing::write_text(root / "endpoints.json", Json{{"quorrel_downloads", host.url("/missing")},
                                                    {"release_downloads", host.base_url()}}
                                                   .dump());
  auto env = testing::launcher_env(dir.path());
  for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env[key] = value;
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);

  launcher.write(call_line(1, multiplayer_command("cmd_check_library_valid")) +
                 call_line(2, multiplayer_command("cmd_spawn_download_library_task"),
                           {{"channel", "__CHANNEL__:9"}}));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 2)) << launcher.err();
  launcher.write(call_line(3, multiplayer_command("cmd_check_library_valid")) +
                 call_line(4, multiplayer_command("cmd_create_room"), {{"playerName", "Steve"}}));
  // The pump relays what the room's creation queued.
  ASSERT_TRUE(launcher.wait_for_line(
      [](const std::string& line) {
        return line.starts_with(R"({"event":"brask-quorrel://event")") &&
               line.find(R"("type":3)") != std::string::npos;
      },
      60s))
      << launcher.err();
  launcher.write(call_line(5, multiplayer_command("cmd_query_peers")) +
                 call_line(6, multiplayer_command("cmd_version")));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 6)) << launcher.err();
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  EXPECT_EQ(run.error(1),
            (Json{{"kind", "Io"}, {"message", "No such file or directory (os error 2)"}}));
  EXPECT_EQ(run.value(2), nullptr);
  EXPECT_EQ(run.value(3), nullptr);
  EXPECT_EQ(run.value(4), nullptr);
  EXPECT_EQ(run.value(5),
            (Json{{{"hostname", "Steve"}, {"ipv4", "127.0.0.1"}, {"is_local", true}, {"nat", 0}}}));
  EXPECT_EQ(run.value(6), "0.1.0-standin");
  EXPECT_EQ(host.requests_to("/missing/quorrel/v0.1.0-dcfd183/"
                             "brask_quorrel_x86_64-pc-windows-msvc.dll")
                .size(),
            1u);

  std::vector<Json> events;
  for (const auto& p : run.protocol) {
    if (p.contains("event") && p["event"] == "brask-quorrel://event")
      events.push_back(p["payload"]);
  }
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(
      events[0],
      (Json{{"sequence", 1}, {"type", 0}, {"payload", {{"version", 1}, {"state", "host-ok"}}}}));
  EXPECT_EQ(events[1]["sequence"], 2);

  EXPECT_EQ(run.log_count("[multiplayer::quorrel][INFO] Creating room with player name: Steve"),
            1u);
  std::vector<std::string> shutdown;
  for (const auto& line : run.logs) {
    auto at = line.find("[multiplayer][INFO] ");
    if (at != std::string::npos) shutdown.push_back(line.substr(at + 20));
  }
  // Once on the exit request and again on the exit.
  EXPECT_EQ(shutdown,
            (std::vector<std::string>{"Shutting down multiplayer plugin", "Joining poll thread",
                                      "Destroy quorrel session", "Plugin stopped",
                                      "Shutting down multiplayer plugin", "Plugin stopped"}));
}

}  // namespace
}  // namespace brask
