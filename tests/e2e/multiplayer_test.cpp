// Multiplayer rooms through --headless: the room library downloaded from a fake host named in
// endpoints.json, checked against the digest built into the program, loaded, a room created
// with its events relayed, and the plugin's shutdown at the end of input.
#include <gtest/gtest.h>

#include <memory>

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

// Serves the stand-in where the launcher's second download source finds it (the first answers
// 404).
void serve_standin(testing::FakeHttp& host) {
  // Registers the file under the release path that release_downloads in endpoints.json points at;
  // its bytes come from the file named by BRASK_QUORREL_STANDIN.
  host.on("GET",
          "/brask-apps/brask-quorrel/releases/download/v0.1.0-dcfd183/"
          "brask_quorrel_x86_64-pc-windows-msvc.dll",
          testing::FakeReply::text(testing::read_text(BRASK_QUORREL_STANDIN)));
}

// A --headless launcher whose data folder is inside `dir` and whose library downloads come from
// `host`.
std::unique_ptr<testing::ChildProcess> headless_launcher(const testing::TempDir& dir,
                                                         const testing::FakeHttp& host) {
  // quorrel_downloads points at /missing, which the host does not serve. The second test relies on
  // the launcher then trying release_downloads at the host's base URL.
  auto root = dir / "home" / ".brask";
  // The data root is created here because endpoints.json must exist before the child starts.
  std::filesystem::create_directories(root);
  testing::write_text(root / "endpoints.json", Json{{"quorrel_downloads", host.url("/missing")},
                                                    {"release_downloads", host.base_url()}}
                                                   .dump());
  auto env = testing::launcher_env(dir.path());
  for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env[key] = value;
  return std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{testing::launcher_binary(), "--headless"}, env);
}

// Waits for a session event of `type`.
bool wait_for_session_event(testing::ChildProcess& launcher, int type) {
  return launcher
      .wait_for_line(
          [&](const std::string& line) {
            // A prefix check comes first, so only event lines are parsed and log lines never reach
            // Json::parse.
            return line.starts_with(R"({"event":"brask-quorrel://event")") &&
                   Json::parse(line)["payload"]["type"] == type;
          },
          60s)
      .has_value();
}

TEST(MultiplayerRooms, DownloadedCheckedLoadedAndShutDown) {
  testing::TempDir dir;
  testing::FakeHttp host;
  serve_standin(host);
  auto process = headless_launcher(dir, host);
  auto& launcher = *process;

  // Call 1 checks the library before any download, which the test expects to fail with an Io
  // error. Call 2 downloads it, and the test waits for that answer before going on.
  launcher.write(call_line(1, multiplayer_command("cmd_check_library_valid")) +
                 call_line(2, multiplayer_command("cmd_spawn_download_library_task"),
                           {{"channel", "__CHANNEL__:9"}}));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 2)) << launcher.err();
  // Call 3 rechecks after the download, and call 4 creates the room.
  launcher.write(call_line(3, multiplayer_command("cmd_check_library_valid")) +
                 call_line(4, multiplayer_command("cmd_create_room"), {{"playerName", "Steve"}}));
  // The pump relays what the room's creation queued.
  ASSERT_TRUE(wait_for_session_event(launcher, 3)) << launcher.err();
  // Call 6 is written after call 5, so waiting for answer 6 means both answers are in.
  launcher.write(call_line(5, multiplayer_command("cmd_query_peers")) +
                 call_line(6, multiplayer_command("cmd_version")));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 6)) << launcher.err();
  // Closing input starts the shutdown at end of input; read_run only runs after wait, so every
  // output line is present.
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  EXPECT_EQ(run.error(1),
            (Json{{"kind", "Io"}, {"message", "No such file or directory (os error 2)"}}));
  // Commands that succeed without a result answer with a null value.
  EXPECT_EQ(run.value(2), nullptr);
  EXPECT_EQ(run.value(3), nullptr);
  EXPECT_EQ(run.value(4), nullptr);
  // The peer list holds one entry, the local player Steve.
  EXPECT_EQ(run.value(5),
            (Json{{{"hostname", "Steve"}, {"ipv4", "127.0.0.1"}, {"is_local", true}, {"nat", 0}}}));
  EXPECT_EQ(run.value(6), "0.1.0-standin");
  // The first source was tried once at its own path before the download fell through to the
  // second.
  EXPECT_EQ(host.requests_to("/missing/quorrel/v0.1.0-dcfd183/"
                             "brask_quorrel_x86_64-pc-windows-msvc.dll")
                .size(),
            1u);

  // Session events are collected in output order; their sequence numbers start at 1.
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
    // Only lines tagged exactly "[multiplayer][INFO] " match, not "[multiplayer::quorrel][INFO]".
    // Adding 20, the length of that tag, keeps just the message text.
    auto at = line.find("[multiplayer][INFO] ");
    if (at != std::string::npos) shutdown.push_back(line.substr(at + 20));
  }
  // Once on the exit request and again on the exit.
  EXPECT_EQ(shutdown,
            (std::vector<std::string>{"Shutting down multiplayer plugin", "Joining poll thread",
                                      "Destroy quorrel session", "Plugin stopped",
                                      "Shutting down multiplayer plugin", "Plugin stopped"}));
}

// Two launchers, each with its own data folder and the library downloaded: one hosts a room, the
// other joins with the code the first one shows, and each sees the other among its peers and
// players. The code is of the form the join field of the window takes.
TEST(MultiplayerRooms, ALauncherJoinsTheRoomAnotherOneHosts) {
  // One download host serves both launchers, while each has its own temporary home and data
  // folder.
  testing::FakeHttp downloads;
  serve_standin(downloads);
  testing::TempDir host_dir;
  testing::TempDir guest_dir;
  auto host = headless_launcher(host_dir, downloads);
  auto guest = headless_launcher(guest_dir, downloads);
  auto channel = Json{{"channel", "__CHANNEL__:9"}};
  // Each launcher downloads the library with call 1, and the test waits for each answer in turn.
  for (auto* launcher : {host.get(), guest.get()}) {
    launcher->write(call_line(1, multiplayer_command("cmd_spawn_download_library_task"), channel));
    ASSERT_TRUE(testing::wait_for_answer(*launcher, 1)) << launcher->err();
  }

  host->write(call_line(2, multiplayer_command("cmd_create_room"), {{"playerName", "Steve"}}));
  ASSERT_TRUE(wait_for_session_event(*host, 3)) << host->err();
  host->write(call_line(3, multiplayer_command("cmd_get_session_state")));
  ASSERT_TRUE(testing::wait_for_answer(*host, 3)) << host->err();
  // read_run works on the still-running host and reads the lines printed so far, which already
  // include answer 3.
  std::string code = testing::read_run(*host).value(3)["room_code"];
  ASSERT_TRUE(code.starts_with("U/")) << code;

  // Call ids belong to each process, so both launchers reuse id 4. The guest's join follows its
  // own validity check in the same write.
  host->write(call_line(4, multiplayer_command("cmd_room_code_is_valid"), {{"roomCode", code}}));
  guest->write(call_line(4, multiplayer_command("cmd_room_code_is_valid"), {{"roomCode", code}}) +
               call_line(5, multiplayer_command("cmd_join_room"),
                         {{"roomCode", code}, {"playerName", "Alex"}}));
  // Waits for a type 4 event on the guest and a type 1 event on the host before either is queried.
  ASSERT_TRUE(wait_for_session_event(*guest, 4)) << guest->err();
  ASSERT_TRUE(wait_for_session_event(*host, 1)) << host->err();
  host->write(call_line(6, multiplayer_command("cmd_query_peers")) +
              call_line(7, multiplayer_command("cmd_get_session_state")));
  guest->write(call_line(6, multiplayer_command("cmd_query_peers")) +
               call_line(7, multiplayer_command("cmd_get_session_state")));
  ASSERT_TRUE(testing::wait_for_answer(*host, 7)) << host->err();
  ASSERT_TRUE(testing::wait_for_answer(*guest, 7)) << guest->err();
  // The guest leaves; the host hears of it.
  guest->write(call_line(8, multiplayer_command("cmd_leave_room")));
  ASSERT_TRUE(testing::wait_for_answer(*guest, 8)) << guest->err();
  // After the guest's leave is answered, the host must report a type 2 event before its peers are
  // queried again.
  ASSERT_TRUE(wait_for_session_event(*host, 2)) << host->err();
  host->write(call_line(8, multiplayer_command("cmd_query_peers")));
  ASSERT_TRUE(testing::wait_for_answer(*host, 8)) << host->err();
  for (auto* launcher : {host.get(), guest.get()}) {
    launcher->close_input();
    ASSERT_EQ(launcher->wait(), 0) << launcher->err();
  }
  // Both runs are read only after both processes have exited.
  auto hosted = testing::read_run(*host);
  auto joined = testing::read_run(*guest);

  EXPECT_EQ(hosted.value(4), true);
  EXPECT_EQ(joined.value(4), true);
  EXPECT_EQ(joined.value(5), nullptr);
  // Builds an expected peer entry. Each side sees itself as local, and only the guest sees the
  // host with nat 1.
  auto peer = [](const char* name, bool local, int nat) {
    return Json{{"hostname", name}, {"ipv4", "127.0.0.1"}, {"is_local", local}, {"nat", nat}};
  };
  EXPECT_EQ(hosted.value(6), (Json{peer("Steve", true, 0), peer("Alex", false, 0)}));
  EXPECT_EQ(joined.value(6), (Json{peer("Steve", false, 1), peer("Alex", true, 0)}));
  // Extracts (name, kind) pairs from detail.profiles in order, so the two sides must list the
  // players in the same order.
  auto players = [](const Json& state) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& profile : state["detail"]["profiles"]) {
      out.emplace_back(profile["name"], profile["kind"]);
    }
    return out;
  };
  const std::vector<std::pair<std::string, std::string>> both = {{"Steve", "HOST"},
                                                                 {"Alex", "GUEST"}};
  EXPECT_EQ(hosted.value(7)["state"], "host-ok");
  EXPECT_EQ(players(hosted.value(7)), both);
  EXPECT_EQ(joined.value(7)["state"], "guest-ok");
  EXPECT_EQ(joined.value(7)["room_code"], code);
  EXPECT_EQ(players(joined.value(7)), both);
  // After the guest leaves, the host's peer list holds only itself.
  EXPECT_EQ(hosted.value(8), (Json{peer("Steve", true, 0)}));
}

}  // namespace
}  // namespace brask
