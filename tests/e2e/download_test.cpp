// The download commands through --headless: progress on the channel, the answer, the file, and a
// cancel sent while the download runs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <regex>

#include "launcher_run.hpp"
#include "shared/digest.hpp"
#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

using namespace std::chrono_literals;
using testing::call_line;
using testing::FakeHttp;
using testing::FakeReply;

constexpr std::string_view kSpawn = "plugin:download|cmd_spawn_download_task";
constexpr std::string_view kCancel = "plugin:download|cmd_cancel_download_task";
// The default task id for spawn_args; tests that run several downloads at once pass their own ids.
constexpr const char* kTaskId = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

// The channel string "__CHANNEL__:n" makes the launcher's progress lines carry "channel":n.
Json spawn_args(const std::string& url, const std::filesystem::path& file, Json checksum,
                int channel = 7, std::string_view task_id = kTaskId) {
  return {
      {"downloadTask",
       {{"url", url}, {"file", file.string()}, {"checksum", checksum}, {"task_type", "Unknown"}}},
      {"taskId", task_id},
      {"channel", "__CHANNEL__:" + std::to_string(channel)}};
}

// The launcher's environment is rooted in the temporary folder, with the proxy variables
// overridden by the ones ScopedEnv gives.
testing::Environment without_proxies(const testing::TempDir& dir) {
  auto env = testing::launcher_env(dir.path());
  for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env[key] = value;
  return env;
}

// Two downloads of one URL. Call 1 carries a Sha1 that the body does not match; call 2 has no
// checksum and reports on channel 8.
TEST(DownloadCommands, SpawnSendsProgressAndAnswersOnceTheFileIsInPlace) {
  testing::TempDir dir;
  FakeHttp server;
  std::string body(200'000, 'm');
  // Half the body, then nothing until the test has seen the progress it looks for: how much
  // progress goes out in a given time is the machine's business.
  server.on("GET", "/data/mod.jar", FakeReply::stalling(body, 100'000));
  auto file = dir / "home" / ".brask" / "mods" / "mod.jar";
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, without_proxies(dir));
  launcher.write(
      call_line(1, kSpawn,
                spawn_args(server.url("/data/mod.jar"), file,
                           {{"Sha1", "0a0a8b4b40b1bb2b8d35a6c4f6d5e3bd06bde3ca"}})) +
      call_line(2, kSpawn,
                spawn_args(server.url("/data/mod.jar"), dir / "home" / ".brask" / "other.jar",
                           "None", 8, "6f1d2b7e-0c55-4b8e-9f0a-3d2c1b0a9e88")));
  size_t messages = 0;
  bool length_before_end = false;
  // Lines are read until at least four channel-8 messages have arrived and one has shown the total
  // size while the transfer was incomplete.
  auto enough = launcher.wait_for_line(
      [&](const std::string& line) {
        if (!line.starts_with(R"({"channel":8,)")) return false;
        ++messages;
        const Json m = Json::parse(line)["message"];
        // With the body stalled, totalBytes is 200000 while completedBytes is still below it.
        length_before_end |= m["totalBytes"] == body.size() && m["completedBytes"] < body.size();
        return messages >= 4 && length_before_end;
      },
      60s);
  ASSERT_TRUE(enough) << launcher.err() << [&] {
    std::string out;
    for (const auto& line : launcher.out_lines()) out += line + "\n";
    return out;
  }();
  server.release_stalled();
  // The end of input would stop the calls under way: wait for their answers first.
  for (int id : {1, 2}) ASSERT_TRUE(testing::wait_for_answer(launcher, id));
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  // A checksum mismatch is answered with the error kind as the launcher sends it and the URL as
  // the message; no file is left in place.
  const Json* mismatch = run.answer(1);
  ASSERT_TRUE(mismatch);
  EXPECT_EQ((*mismatch)["error"],
            (Json{{"kind", "ChecksumMissmatch"}, {"message", server.url("/data/mod.jar")}}));
  EXPECT_FALSE(std::filesystem::exists(file));

  const Json* done = run.answer(2);
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["ok"], true);
  EXPECT_EQ((*done)["value"], nullptr);
  EXPECT_EQ(testing::read_text(dir / "home" / ".brask" / "other.jar"), body);

  std::vector<Json> progress;
  for (const auto& p : run.protocol) {
    if (p.contains("channel") && p["channel"] == 8) progress.push_back(p["message"]);
  }
  ASSERT_GE(progress.size(), 4u) << "one message every 100 ms while the transfer waits";
  // Each message has exactly these keys, compared in this order.
  for (const auto& m : progress) {
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"completedTasks", "totalTasks", "completedBytes",
                                              "totalBytes", "phase", "speed"}));
    EXPECT_EQ(m["phase"], "DownloadFiles");
  }
  bool saw_length = std::any_of(progress.begin(), progress.end(), [&](const Json& m) {
    return m["totalBytes"] == body.size() && m["completedBytes"] < body.size();
  });
  EXPECT_TRUE(saw_length);
}

// Two launchers on one data folder (the window beside a --headless run) download one file at
// once. The server holds the first's body half sent until the second says it waits for the
// ".part" the first is writing: the two downloads really overlap. The second then finds the
// whole file in place and asks the server for nothing; both answer ok, nothing left beside it.
TEST(DownloadCommands, TwoLaunchersDownloadingOneFileAtOnceBothEndWithTheWholeFile) {
  testing::TempDir dir;
  FakeHttp server;
  // A letter every 4096 bytes keeps the 3 MB body from being uniform; its Sha1 is passed so each
  // launcher checks the whole body.
  std::string body(3'000'000, 'x');
  for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + i % 26);
  server.on("GET", "/lib.jar", FakeReply::stalling(body, body.size() / 2));
  auto root = dir / "home" / ".brask";
  auto file = root / "libraries" / "lib.jar";
  shared::Digest digest(shared::DigestKind::Sha1);
  digest.update(body);
  Json sha1 = {{"Sha1", digest.finish_hex()}};
  std::vector<std::unique_ptr<testing::ChildProcess>> launchers;
  auto start = [&] {
    launchers.push_back(std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{testing::launcher_binary(), "--headless"}, without_proxies(dir)));
    launchers.back()->write(call_line(1, kSpawn, spawn_args(server.url("/lib.jar"), file, sha1)));
  };
  start();
  // The second launcher starts only after the first is stalled mid-body, so the first is already
  // writing the ".part".
  ASSERT_TRUE(server.wait_for_stall(1)) << launchers[0]->err();
  start();
  auto waits = launchers[1]->wait_for_line(
      [&](const std::string& line) {
        return line.ends_with("[download][INFO] Waiting for " + file.string() +
                              ".part: another launcher process is writing it");
      },
      60s);
  ASSERT_TRUE(waits) << launchers[1]->err();
  // The server's side: the first's request is still being answered while the second waits.
  EXPECT_EQ(server.in_flight(), 1u);
  server.release_stalled();
  for (auto& launcher : launchers) {
    ASSERT_TRUE(testing::wait_for_answer(*launcher, 1)) << launcher->err();
    launcher->close_input();
    ASSERT_EQ(launcher->wait(), 0) << launcher->err();
    auto run = testing::read_run(*launcher);
    EXPECT_EQ(run.value(1), nullptr) << launcher->err();
  }
  // A second request would mean the second launcher ignored the file the first finished.
  EXPECT_EQ(server.requests_to("/lib.jar").size(), 1u) << "the second fetched the file again";
  EXPECT_TRUE(testing::read_text(file) == body);
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    beside.push_back(entry.path().filename().string());
  }
  // Only lib.jar remains: no ".part" file and no temporary leftovers.
  EXPECT_EQ(beside, std::vector<std::string>{"lib.jar"});
}

TEST(DownloadCommands, CancelEndsTheRunningDownloadAndLeavesNoFile) {
  testing::TempDir dir;
  FakeHttp server;
  server.on("GET", "/big.jar", FakeReply::stalling(std::string(100'000, 'b'), 30'000));
  auto file = dir / "home" / ".brask" / "big.jar";
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, without_proxies(dir));
  launcher.write(call_line(1, kSpawn, spawn_args(server.url("/big.jar"), file, "None")));
  // The cancel is sent only once the body is stalled, so it reaches a running download.
  ASSERT_TRUE(server.wait_for_stall(1, 60s)) << launcher.err();
  launcher.write(call_line(2, kCancel, {{"taskId", kTaskId}}));

  auto answer = launcher.wait_for_line(
      [](const std::string& l) { return l.starts_with(R"({"id":1,)"); }, 60s);
  ASSERT_TRUE(answer) << launcher.err();
  Json error = Json::parse(*answer)["error"];
  EXPECT_EQ(error["kind"], "Aborted");
  // The message names a numeric task, not the task id that was sent.
  EXPECT_TRUE(std::regex_match(error["message"].get<std::string>(),
                               std::regex("task [0-9]+ was cancelled")))
      << error;
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);

  // The text after the last "] " of each download warning is collected, and the two must arrive in
  // this order.
  std::vector<std::string> warnings;
  for (const auto& l : launcher.out_lines()) {
    if (l.find("[download][WARN] ") != std::string::npos)
      warnings.push_back(l.substr(l.rfind("] ") + 2));
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Cancelling installation!", "Installation cancelled"}));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir / "home" / ".brask" / "big.jar.part"));
}

// A second spawn under a running task id is refused, so the later cancel can only reach the first
// download.
TEST(DownloadCommands, ATaskIdInUseIsRefusedSoItsCancelReachesTheOneDownload) {
  testing::TempDir dir;
  FakeHttp server;
  server.on("GET", "/big.jar", FakeReply::stalling(std::string(100'000, 'b'), 30'000));
  auto root = dir / "home" / ".brask";
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, without_proxies(dir));
  launcher.write(call_line(1, kSpawn, spawn_args(server.url("/big.jar"), root / "a.jar", "None")));
  ASSERT_TRUE(server.wait_for_stall(1, 60s)) << launcher.err();
  launcher.write(call_line(2, kSpawn, spawn_args(server.url("/big.jar"), root / "b.jar", "None")));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 2));
  launcher.write(call_line(3, kCancel, {{"taskId", kTaskId}}));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 1));
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto run = testing::read_run(launcher);
  EXPECT_EQ(run.error(2),
            fmt::format("invalid args `taskId` for command `cmd_spawn_download_task`: a download "
                        "under this task id is running already: {}",
                        kTaskId));
  EXPECT_EQ(run.error(1)["kind"], "Aborted");
  // The server saw one request, from the first download only.
  EXPECT_EQ(server.requests().size(), 1u) << "the refused download never started";
  EXPECT_FALSE(std::filesystem::exists(root / "b.jar.part"));
}

// The exit request (the end of input or a signal) stops what runs, removes its ".part" and
// the temporary folder, and ends the launcher.
TEST(DownloadCommands, TheExitRequestStopsRunningDownloads) {
  // 0 stands for closing the input; the others are signals. Each case gets a fresh folder and
  // server.
  for (int how : {0, SIGTERM, SIGINT, SIGHUP}) {
    testing::TempDir dir;
    FakeHttp server;
    server.on("GET", "/big.jar", FakeReply::stalling(std::string(100'000, 'b'), 30'000));
    auto file = dir / "home" / ".brask" / "big.jar";
    testing::ChildProcess launcher({testing::launcher_binary(), "--headless"},
                                   without_proxies(dir));
    launcher.write(call_line(1, kSpawn, spawn_args(server.url("/big.jar"), file, "None")));
    ASSERT_TRUE(server.wait_for_stall(1, 60s)) << launcher.err();
    if (how == 0) {
      launcher.close_input();
    } else {
      launcher.signal(how);
    }
    ASSERT_EQ(launcher.wait(), 0) << how << launcher.err();
    auto run = testing::read_run(launcher);
    ASSERT_TRUE(run.answer(1)) << how;
    EXPECT_EQ((*run.answer(1))["error"]["kind"], "Aborted") << how;
    // Cleanup is logged once, and the temporary folder holds no "brask-launcher-" entry
    // afterwards.
    EXPECT_EQ(run.log_count("[brask_launcher][INFO] Temporary files cleared"), 1u) << how;
    EXPECT_FALSE(std::filesystem::exists(file)) << how;
    EXPECT_FALSE(std::filesystem::exists(dir / "home" / ".brask" / "big.jar.part")) << how;
    size_t temps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "tmp")) {
      temps += entry.path().filename().string().starts_with("brask-launcher-");
    }
    EXPECT_EQ(temps, 0u) << how;
  }
}

// Every download is a job of its own that waits for no other: a flood of them is served to the
// last one.
TEST(DownloadCommands, ThousandsOfDownloadsAtOnceAreAllAnswered) {
  // 2000 downloads, each answered after 20 ms, by a server with 128 threads and no keep-alive.
  constexpr int kCalls = 2000;
  testing::TempDir dir;
  FakeHttp server(FakeHttp::Options{.threads = 128, .keep_alive = false});
  FakeReply slow = FakeReply::text("slow");
  slow.delay = 20ms;
  server.on("GET", "/slow", slow);
  auto root = dir / "home" / ".brask" / "many";
  std::string input;
  for (int i = 0; i < kCalls; ++i) {
    Json args = spawn_args(server.url("/slow"), root / std::to_string(i), "None");
    // Each call gets its own task id, since a repeated id is refused. For example, i=7 gives
    // 00000000-0000-4000-8000-000000000007.
    args["taskId"] = fmt::format("00000000-0000-4000-8000-{:012d}", i);
    input += call_line(i, kSpawn, args);
  }
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, without_proxies(dir));
  launcher.write(input);
  int answered = 0;
  auto last = launcher.wait_for_line(
      [&](const std::string& line) {
        // Only ok answers are counted; the wait ends when all 2000 have arrived or after 300 s.
        if (line.starts_with(R"({"id":)") && line.find(R"("ok":true)") != std::string::npos) {
          ++answered;
        }
        return answered == kCalls;
      },
      300s);
  EXPECT_TRUE(last) << answered << " of " << kCalls << " answered";
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0);
}

}  // namespace
}  // namespace brask
