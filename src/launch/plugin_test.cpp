// The launch commands over a stand-in "java" (a shell script the startup script runs in the
// JVM's place): the answer is the game's process id, the stage reaches the channel, the token
// stays out of the log, the launch is recorded; one launch at a time, a cancel, the wait for
// the game's start, and the failures before any game starts.
#include "launch/plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "config/config.hpp"
#include "folder/data_location.hpp"
#include "instance/last_played.hpp"
#include "java_runtime/plugin.hpp"
#include "launch/output_monitor.hpp"
#include "shared/base64.hpp"
#include "shared/json_write.hpp"
#include "statistics/statistics.hpp"
#include "support/command_harness.hpp"
#include "support/log_capture.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;
using brask::testing::read_text;
using brask::testing::write_text;
using log::Level;

constexpr const char* kVersion = R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--accessToken", "${auth_access_token}",
      "--gameDir", "${game_directory}"],
    "jvm": ["-Dminecraft.launcher.brand=${launcher_name}", "-cp", "${classpath}"]
  },
  "assetIndex": {"id": "5", "sha1": "a1", "size": 1, "totalSize": 1, "url": "https://x/5.json"},
  "assets": "5",
  "id": "1.20.1",
  "javaVersion": {"component": "java-runtime-gamma", "majorVersion": 17},
  "libraries": [{"downloads": {"artifact": {"path": "com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar",
     "sha1": "3c", "size": 1, "url": "https://x/brigadier.jar"}}, "name": "com.mojang:brigadier:1.1.8"}],
  "mainClass": "net.minecraft.client.main.Main",
  "minimumLauncherVersion": 21,
  "type": "release"
})";

// What the stand-in does once started: record its arguments, then the given shell text.
constexpr const char* kStarts = "echo 'Setting user: x'; echo 'LWJGL version 3.3.1'; sleep 0.2";
constexpr const char* kStaysSilent = "exec sleep 30";

const auto kPlayerUuid = *shared::parse_uuid("0f6e1c5a-7d1b-4c39-9c0e-3b5e8f2d1a44");

class LaunchCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto location = folder::init_data_location(
        [this](const char* name) -> std::optional<std::string> {
          // The data folder's name holds what a shell or a placeholder would read.
          if (std::string_view(name) == "HOME") return (dir_ / "home ${IFS} x").string();
          return std::nullopt;
        },
        dir_.path());
    ASSERT_TRUE(location) << location.error();
    location_ = *location;
    fs::create_directories(location_.root / "versions/1.20.1");
    write_text(location_.root / "versions/1.20.1/1.20.1.json", kVersion);
    fs::create_directories(location_.instances / "inst");
    app_.manage(std::make_shared<folder::DataLocation>(location_));
    // The machine's Java is never looked for: every launch here names its own.
    auto java = std::make_shared<java_runtime::PluginState>();
    java->scan_options = [this] {
      java_runtime::ScanOptions options;
      options.places.root = dir_.path() / "no-java";
      return options;
    };
    app_.manage(java);
    brask::testing::register_granted(app_, make_launch_plugin());
    state().start_wait = std::chrono::seconds(20);
  }
  // Every stand-in started, cancelled launches' too, ends with the test.
  void TearDown() override {
    std::istringstream pids(fs::exists(dir_ / "pids") ? read_text(dir_ / "pids") : "");
    for (int pid; pids >> pid;) ::kill(pid, SIGKILL);
  }

  PluginState& state() { return app_.state<PluginState>(); }

  // A stand-in Java that writes its arguments (each followed by NUL) and then runs `then`.
  std::string stand_in(const std::string& then) {
    auto path = dir_ / ("java-" + std::to_string(stand_ins_++));
    write_text(path, "#!/bin/sh\necho $$ >> '" + (dir_ / "pids").string() +
                         "'\nfor a; do printf '%s\\0' \"$a\"; done > '" +
                         (dir_ / "received").string() + "'\n" + then + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    std::istringstream in(read_text(dir_ / "received"));
    for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
    return out;
  }

  static account::Account offline(std::string name) {
    return account::OfflineAccount{std::move(name), kPlayerUuid, std::nullopt};
  }
  static account::Account microsoft(std::string name, std::string token) {
    account::MicrosoftAccount a;
    a.minecraft_access_token = std::move(token);
    a.refresh_token = "refresh";
    a.profile.profile_name = std::move(name);
    a.profile.uuid = kPlayerUuid;
    return a;
  }

  Json args(std::optional<account::Account> account, std::optional<std::string> java,
            int channel = 1) {
    auto config = config::default_config();
    config.current_account = std::move(account);
    config.prefer_mojang_java = false;
    config.launch.skip_check_files = true;
    config.launch.auto_memory = false;
    config.launch.execute_after_launch = after_launch_;
    instance::Instance instance;
    instance.id = "inst";
    instance.config.name = "Test instance";
    instance.config.runtime.minecraft = "1.20.1";
    instance.config.launch_config.java_path = std::move(java);
    return {{"config", config::config_to_json(config)},
            {"instance", instance::serialize_instance(instance)},
            {"channel", "__CHANNEL__:" + std::to_string(channel)}};
  }

  std::vector<std::string> jobs(int channel) const {
    std::vector<std::string> out;
    for (const auto& message : harness_.messages(channel)) {
      std::string job = message["job"];
      if (out.empty() || out.back() != job) out.push_back(job);
    }
    return out;
  }
  bool statistics_written() const {
    return fs::exists(statistics::statistics_file(location_.root));
  }

  testing::TempDir dir_;
  folder::DataLocation location_;
  shell::App app_;
  brask::testing::CommandHarness harness_{app_};
  std::string after_launch_;
  int stand_ins_ = 0;
};

TEST_F(LaunchCommands, AnswersTheGamesPidRecordsTheLaunchAndKeepsTheTokenOutOfTheLog) {
  testing::LogCapture logs;
  after_launch_ = "echo $PPID > '" + (dir_ / "after").string() + "'";
  auto java = stand_in(std::string("echo '(Session ID is token:s3cr3t)'; ") + kStarts);
  auto before = std::chrono::system_clock::now();
  auto answer = harness_.call("plugin:launch|cmd_spawn_launch_task",
                              args(microsoft("$(touch pwned)", "s3cr3t"), java));
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_number_integer()) << *answer;
  int pid = answer->get<int>();

  auto argv = received();
  ASSERT_GE(argv.size(), 11u);
  EXPECT_EQ(argv[0],
            "-Dminecraft.client.jar=" + (location_.root / "versions/1.20.1/1.20.1.jar").string());
  EXPECT_EQ(std::vector<std::string>(argv.end() - 11, argv.end()),
            (std::vector<std::string>{"net.minecraft.client.main.Main", "--username",
                                      "$(touch pwned)", "--accessToken", "s3cr3t", "--gameDir",
                                      (location_.instances / "inst").string(), "--width", "854",
                                      "--height", "480"}));
  EXPECT_FALSE(fs::exists(location_.instances / "inst/pwned"));
  EXPECT_NE(std::ranges::find(argv, "-Dlog4j.configurationFile=" +
                                        (location_.root / "versions/1.20.1/log4j2.xml").string()),
            argv.end());

  auto messages = harness_.messages(1);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), Json({{"job", "Prepare"}}));
  for (const auto& m : messages) EXPECT_FALSE(m.contains("progress")) << m;

  auto entries = statistics::load_statistics(location_.root);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].profile,
            (statistics::ProfileKey{statistics::ProfileKey::Kind::Microsoft, kPlayerUuid}));
  EXPECT_EQ((*entries)[0].instance_id, "inst");
  auto played = instance::read_last_played(location_.instances / "inst");
  ASSERT_TRUE(played);
  auto ms = [](auto t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  EXPECT_GE(*played, static_cast<std::uint64_t>(ms(before)));
  EXPECT_LE(*played, static_cast<std::uint64_t>(ms(std::chrono::system_clock::now())));

  // The after-launch command ran in a session of its own, not as the game's child.
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(dir_ / "after"); }));
  EXPECT_TRUE(testing::eventually([&] {
    return logs.count(Level::Info, "launch", "Minecraft exits with error code exit code: 0") == 1;
  }));
  EXPECT_EQ(logs.count(Level::Debug, "launch",
                       "[" + std::to_string(pid) + "] (Session ID is token:******)"),
            1u);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  EXPECT_EQ(logs.count(Level::Info, "launch", "File checking disabled by user"), 1u);
}

TEST_F(LaunchCommands, AGameThatNeverSaysItStartedIsGivenUpOnAfterTheWait) {
  state().start_wait = std::chrono::milliseconds(300);
  auto answer = harness_.call("plugin:launch|cmd_spawn_launch_task",
                              args(offline("Steve"), stand_in(kStaysSilent)));
  ASSERT_TRUE(answer) << answer.error();
  int pid = answer->get<int>();
  EXPECT_EQ(::kill(pid, 0), 0) << "the game runs on";
  EXPECT_TRUE(statistics_written());
  EXPECT_EQ(jobs(1).back(), "WaitForLaunch");
}

// However a game ends before it has said that it started, the launch fails at once with how it
// ended and its last lines (the token masked), records nothing, and the next launch starts a
// game of its own.
TEST_F(LaunchCommands, AGameThatEndsBeforeItStartsFailsWithItsLastLines) {
  std::string many = "i=0; while [ $i -lt 40 ]; do echo line $i; i=$((i+1)); done; exit 2";
  std::vector<std::string> last_thirty;
  for (int i = 10; i < 40; ++i) last_thirty.push_back("line " + std::to_string(i));
  struct Case {
    std::string label;
    std::optional<std::string> java;
    std::string status;
    std::vector<std::string> lines;
  } cases[] = {
      {"an exit code",
       stand_in("echo 'Error: Could not find or load main class x'; echo 'token s3cr3t'; exit 1"),
       "exit code: 1",
       {"Error: Could not find or load main class x", "token ******"}},
      {"a signal", stand_in("echo dying; kill -9 $$"), "signal: 9 (SIGKILL)", {"dying"}},
      {"a clean exit before the start",
       stand_in("echo 'Setting user: x'; exit 0"),
       "exit code: 0",
       {"Setting user: x"}},
      {"the last thirty lines", stand_in(many), "exit code: 2", last_thirty},
  };
  for (auto& c : cases) {
    testing::LogCapture logs;
    Json error = harness_.error("plugin:launch|cmd_spawn_launch_task",
                                args(microsoft("Steve", "s3cr3t"), c.java));
    EXPECT_EQ(error, Json({{"kind", "GameExitedEarly"},
                           {"message", {{"status", c.status}, {"lines", c.lines}}}}))
        << c.label;
    EXPECT_EQ(logs.count(Level::Error, "launch", "The game exited before it started: " + c.status),
              1u)
        << c.label;
    EXPECT_FALSE(statistics_written()) << c.label;

    fs::remove(dir_ / "received");
    auto next = harness_.call("plugin:launch|cmd_spawn_launch_task",
                              args(offline("Steve"), stand_in(kStarts)));
    ASSERT_TRUE(next) << c.label << ": " << next.error();
    EXPECT_FALSE(received().empty()) << c.label << ": a new game ran";
    fs::remove(statistics::statistics_file(location_.root));
  }

  // A Java that cannot be run, and a wrap command the shell cannot find.
  Json missing = harness_.error("plugin:launch|cmd_spawn_launch_task",
                                args(offline("Steve"), (dir_ / "no-java").string()));
  EXPECT_EQ(missing["kind"], "GameExitedEarly");
  EXPECT_EQ(missing["message"]["status"], "exit code: 127") << missing;
  auto wrapped = args(offline("Steve"), stand_in(kStarts));
  wrapped["config"]["launch"]["wrap_command"] = "no-such-wrapper";
  Json unwrapped = harness_.error("plugin:launch|cmd_spawn_launch_task", wrapped);
  EXPECT_EQ(unwrapped["message"]["status"], "exit code: 127") << unwrapped;
  ASSERT_EQ(unwrapped["message"]["lines"].size(), 1u) << unwrapped;
  EXPECT_TRUE(unwrapped["message"]["lines"][0].get<std::string>().ends_with(
      "no-such-wrapper: command not found"))
      << unwrapped;
}

// The token as a game may print it: cut by a line break, percent-encoded, upper-cased, or cut by
// the line's cut after 64 KiB; none of it reaches the answer or the log (standard output), and
// the lines kept for the answer carry no control characters but tabs, nor what is left of a
// colour's sequence.
TEST_F(LaunchCommands, TheTokenNeverLeavesTheGameInAnyForm) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJ4dWlkIjoiMTIzNCJ9.c2lnbmF0dXJl+/=";
  std::string upper = token;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string every_byte;
  for (unsigned char c : token) every_byte += fmt::format("%{:02X}", c);
  const std::string cut_prefix(kMaxOutputLine - 44, 'x');
  std::string script = "printf '%s\\n' 'first half " + token.substr(0, 30) + "' '" +
                       token.substr(30) + " second half' 'url?t=" + every_byte +
                       "&u=eyJhbGciOiJIUzI1NiJ9.eyJ4dWlkIjoiMTIzNCJ9.c2lnbmF0dXJl%2B%2F%3D' '" +
                       upper + "'; printf '" + cut_prefix + "%s\\n' '" + token +
                       "'; printf 'bell\\007 esc\\033[31m tab\\tend\\r\\n'; exit 1";
  testing::LogCapture logs;
  Json error = harness_.error("plugin:launch|cmd_spawn_launch_task",
                              args(microsoft("Steve", token), stand_in(script)));
  ASSERT_EQ(error["kind"], "GameExitedEarly") << error;
  const auto& lines = error["message"]["lines"];
  ASSERT_EQ(lines.size(), 6u) << error;
  EXPECT_EQ(lines[0], "first half ******");
  EXPECT_EQ(lines[1], "****** second half");
  EXPECT_EQ(lines[2], "url?t=******&u=******");
  EXPECT_EQ(lines[3], "******");
  EXPECT_EQ(lines[4], std::string(kExitReportLineBytes, 'x'));
  EXPECT_EQ(lines[5], "bell esc tab\tend");

  // No twelve bytes in a row of any form, in any case.
  auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  std::vector<std::string> texts = logs.lines();
  for (const auto& line : lines) texts.push_back(line.get<std::string>());
  for (const auto& form : {lower(token), lower(every_byte)}) {
    for (size_t at = 0; at + 12 <= form.size(); ++at) {
      for (const auto& text : texts) {
        ASSERT_EQ(lower(text).find(form.substr(at, 12)), std::string::npos) << text;
      }
    }
  }
}

// The token encoded, or printed with control characters, colours or NULs (UTF-16) inside, is
// masked as a whole in the answer, on standard output and in the log file, which only its owner
// can read; coloured lines reach them without their sequences.
TEST_F(LaunchCommands, TheTokenEncodedOrBrokenByControlsNeverLeavesTheGame) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJ4dWlkIjoiMTIzNCJ9.c2ln?>bmF0dXJl+/=";
  auto utf16 = [](std::string_view text, bool big_endian) {
    std::string out;
    for (char c : text) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  std::string json_escaped;
  std::string hex;
  for (unsigned char c : token) {
    json_escaped += fmt::format("\\u{:04x}", c);
    hex += fmt::format("{:02X}", c);
  }
  struct Case {
    std::string printed;  // with its line end
    std::string shown;
  } cases[] = {
      {"cr " + token.substr(0, 20) + "\r" + token.substr(20) + "\n", "cr ******"},
      {"bell " + token.substr(0, 10) + "\a" + token.substr(10) + " end\n", "bell ****** end"},
      {"bs " + token.substr(0, 30) + "\b" + token.substr(30) + "\n", "bs ******"},
      {utf16("utf-16le " + token + "\n", false), "utf-16le ******"},
      {utf16("utf-16be " + token + "\n", true), "utf-16be ******"},
      {"b64 " + shared::base64_encode(token) + "\n", "b64 ******0="},
      {"b64url " + shared::base64url_encode_unpadded("#" + token) + "\n", "b64url I2******"},
      {"Authorization: Basic " + shared::base64_encode("Steve:" + token) + "\n",
       "Authorization: Basic U3RldmU6******0="},
      {"Authorization: Basic " + shared::base64_encode("Alex:" + token) + "\n",
       "Authorization: Basic QWxleDp******Q=="},
      {"{\"accessToken\":\"" + json_escaped + "\"}\n", "{\"accessToken\":\"******\"}"},
      {"hex " + hex + "\n", "hex ******"},
      // Coloured: the sequences go whole, and one inside the token hides none of it.
      {"\x1b[32m[Render thread/INFO]: coloured\x1b[0m\n", "[Render thread/INFO]: coloured"},
      {"\x1b]0;Minecraft\acolour " + token.substr(0, 25) + "\x1b[1;31m" + token.substr(25) +
           "\x1b[0m\n",
       "colour ******"},
  };
  std::string printed;
  std::vector<std::string> shown;
  for (const auto& c : cases) {
    printed += c.printed;
    shown.push_back(c.shown);
  }
  write_text(dir_ / "printed", printed);

  testing::LogCapture logs;
  auto file = std::make_shared<log::FileSink>(dir_ / "logs", "brask-launcher", nullptr);
  log::Logger::global().add_sink(file);
  Json error = harness_.error("plugin:launch|cmd_spawn_launch_task",
                              args(microsoft("Steve", token),
                                   stand_in("cat '" + (dir_ / "printed").string() + "'; exit 1")));
  log::Logger::global().remove_sink(file);
  ASSERT_EQ(error["kind"], "GameExitedEarly") << error;
  EXPECT_EQ(error["message"]["lines"], Json(shown));

  std::vector<std::string> file_lines;
  std::istringstream in(read_text(file->current_file()));
  for (std::string line; std::getline(in, line);) file_lines.push_back(line);
  // Standard output carries the lines the capture saw.
  for (const auto& lines : {file_lines, logs.lines()}) {
    for (const auto& expected : shown) {
      auto logged = [&](const std::string& line) { return line.ends_with("] " + expected); };
      EXPECT_EQ(std::ranges::count_if(lines, logged), 1) << expected;
    }
    for (const auto& line : lines) EXPECT_EQ(line.find(token), std::string::npos) << line;
  }
  EXPECT_EQ(fs::status(file->current_file()).permissions(), fs::perms(0600));
}

TEST_F(LaunchCommands, OneAtATimeAndACancelFreesOnlyItsOwnSlot) {
  testing::LogCapture logs;
  EXPECT_EQ(harness_.value("plugin:launch|cmd_cancel_launch_task"), nullptr);
  EXPECT_TRUE(logs.records().empty()) << "nothing to cancel, nothing said";

  auto first = harness_.start("plugin:launch|cmd_spawn_launch_task",
                              args(offline("Steve"), stand_in(kStaysSilent), 1));
  ASSERT_TRUE(testing::eventually([&] {
    auto j = jobs(1);
    return !j.empty() && j.back() == "WaitForLaunch";
  }));
  EXPECT_EQ(harness_.error("plugin:launch|cmd_spawn_launch_task",
                           args(offline("Steve"), stand_in(kStaysSilent), 2)),
            Json({{"kind", "AnothorInstanceLaunching"}}));
  EXPECT_EQ(harness_.value("plugin:launch|cmd_cancel_launch_task"), nullptr);

  // The slot is free at once; the launch started now keeps it whatever the cancelled one does.
  auto second = harness_.start("plugin:launch|cmd_spawn_launch_task",
                               args(offline("Alex"), stand_in(kStaysSilent), 3));
  auto cancelled = first.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error()["kind"], "Aborted");
  EXPECT_TRUE(cancelled.error()["message"].get<std::string>().ends_with(" was cancelled"));
  // The second call runs on the pool: it holds the slot once its game is waited for.
  ASSERT_TRUE(testing::eventually([&] {
    auto j = jobs(3);
    return !j.empty() && j.back() == "WaitForLaunch";
  }));
  EXPECT_EQ(harness_.error("plugin:launch|cmd_spawn_launch_task",
                           args(offline("Steve"), stand_in(kStaysSilent), 4)),
            Json({{"kind", "AnothorInstanceLaunching"}}));
  EXPECT_FALSE(statistics_written()) << "a cancelled launch is not recorded";

  auto records = logs.records();
  auto at = [&](const std::string& message) {
    return std::find_if(records.begin(), records.end(), [&](const log::Record& r) {
      return r.message == message && r.level == Level::Warn && r.target == "launch";
    });
  };
  ASSERT_NE(at("Cancelling launch!"), records.end());
  EXPECT_LT(at("Cancelling launch!"), at("Launch cancelled"));

  EXPECT_EQ(harness_.value("plugin:launch|cmd_cancel_launch_task"), nullptr);
  EXPECT_FALSE(second.get());
  // Both games keep running: a cancel never stops a started game.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("Minecraft exits"), std::string::npos) << line;
  }
}

TEST_F(LaunchCommands, FailuresBeforeAnyGameStarts) {
  EXPECT_EQ(
      harness_.error("plugin:launch|cmd_spawn_launch_task", args(std::nullopt, stand_in(kStarts))),
      Json({{"kind", "InvalidProfile"}}));
  EXPECT_EQ(
      harness_.error("plugin:launch|cmd_spawn_launch_task", args(offline("Steve"), std::nullopt)),
      Json({{"kind", "NoSuitableJavaRuntime"}}));
  auto outside = args(offline("Steve"), stand_in(kStarts));
  outside["instance"]["id"] = "..";
  EXPECT_EQ(harness_.error("plugin:launch|cmd_spawn_launch_task", outside)["kind"], "Io");
  EXPECT_FALSE(fs::exists(location_.instances / "inst/.cache")) << "no script written";
  EXPECT_FALSE(fs::exists(dir_ / "received")) << "no game started";
  EXPECT_FALSE(statistics_written());
}

}  // namespace
}  // namespace brask::launch
