// The game-output monitor: which lines move the stage, how an exit reads, and a monitor over a
// real child that prints what a game may print (a token, bytes that are not UTF-8, megabytes,
// lines ending in "\r\n"), exits, leaves a descendant holding its output, or outlives the
// launcher.
#include "launch/output_monitor.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "shared/child_process.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace brask::launch {
namespace {

using log::Level;

TEST(OutputLines, MilestonesOfTheGamesOutput) {
  struct Case {
    std::string line;
    std::optional<LaunchJob> stage;
    bool lwjgl;
  };
  const Case cases[] = {
      {"[12:00:00] [Render thread/INFO]: Setting user: Steve", LaunchJob::LogSettingUser, false},
      {"setting user: Steve", std::nullopt, false},
      {"[Render thread/INFO]: Backend library: LWJGL version 3.3.1", LaunchJob::LogLwjglVersion,
       true},
      {"lWjGl VeRsIoN 2.9", LaunchJob::LogLwjglVersion, true},
      {"[Sound Library Loader/INFO]: OpenAL initialized on device X", LaunchJob::LogOpenALLoaded,
       false},
      {"Created: 1024x512x4 minecraft:textures/atlas/blocks.png-atlas", LaunchJob::LogTextureLoaded,
       false},
      {"Created: 1024x512x4 minecraft:textures/atlas/blocks.png", std::nullopt, false},
      {"Found animation info", LaunchJob::LogTextureLoaded, false},
      // Of several milestones in one line the last tested wins; the LWJGL line is still seen.
      {"Setting user: LWJGL version OpenAL initialized", LaunchJob::LogOpenALLoaded, true},
      {"nothing to see", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto read = read_output_line(c.line);
    EXPECT_EQ(read.stage, c.stage) << c.line;
    EXPECT_EQ(read.lwjgl, c.lwjgl) << c.line;
  }
}

TEST(OutputLines, ExitStatusTexts) {
  EXPECT_EQ(exit_status_text(0), "exit code: 0");
  EXPECT_EQ(exit_status_text(1 << 8), "exit code: 1");
  EXPECT_EQ(exit_status_text(SIGKILL), "signal: 9 (SIGKILL)");
}

TEST(OutputLines, TheTokenIsMaskedInEveryFormAndWhereALineCutsIt) {
  const std::string token = "Abc123+/=Defghijk";
  auto forms = secret_forms(token);
  ASSERT_GE(forms.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(forms.begin(), forms.begin() + 3),
            (std::vector<std::string>{"abc123+/=defghijk", "abc123%2b%2f%3ddefghijk",
                                      "%41%62%63%31%32%33%2b%2f%3d%44%65%66%67%68%69%6a%6b"}));
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"token " + token + " and " + token, "token ****** and ******"},
      {"ABC123+/=DEFGHIJK", "******"},
      {"u=Abc123%2B%2F%3dDefghijk&v=1", "u=******&v=1"},
      {"%41%62%63%31%32%33%2B%2F%3D%44%65%66%67%68%69%6A%6B", "******"},
      // Cut: the start at a line's end, the end at a line's start, from eight bytes on.
      {"first Abc123+/=D", "first ******"},
      {"efghijk and more", "efghijk and more"},  // seven bytes tell nothing
      {"=Defghijk then", "****** then"},
      {"first Abc123+", "first Abc123+"},
      {"Abc123+/=DefghijkAbc123+/=D", "******"},
      {"nothing of it", "nothing of it"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret(c.line, forms), c.shown) << c.line;
  EXPECT_EQ(mask_secret("as it is", secret_forms("")), "as it is");
  EXPECT_EQ(without_controls(std::string("a\0b\001c\td\033[0m\177\u0085\u00a0", 16)),
            "abc\td\u00a0")
      << "C0 but tab, DEL, C1 and the colour's sequence go; U+00A0 is no control";
}

// The game's coloured output is logged as a terminal shows it, its sequences gone whole; a token
// is masked whether a sequence splits it or a lone control character inside it looks like the
// start of one.
TEST(OutputLines, TerminalSequencesGoWholeAndNoneHidesTheToken) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJ4dWlk";
  auto forms = secret_forms(token);
  struct Case {
    std::string printed;
    std::string text;   // as the milestones read it
    std::string shown;  // as it is logged
  } cases[] = {
      {"\x1b[32m[12:00:00] [Render thread/INFO]: Setting user: Steve\x1b[0m",
       "[12:00:00] [Render thread/INFO]: Setting user: Steve",
       "[12:00:00] [Render thread/INFO]: Setting user: Steve"},
      {"\x1b[1;38;5;208mbold\x1b[m \x1b[2K\x1b[?25l", "bold", "bold"},
      {"\x1b]0;Minecraft 1.20\atitled", "titled", "titled"},
      {"\x1b]8;;https://example.invalid/\x1b\\link\x1b]8;;\x1b\\ end", "link end", "link end"},
      {"\x1b(Bcharset\x1b= keypad\x1b"
       "7",
       "charset keypad", "charset keypad"},
      {"\u009b31mC1 colour\u009b0m, \u009d2;C1 title\u009c done", "C1 colour,  done",
       "C1 colour,  done"},
      {"\x1bP1$r\x1b\\device string", "device string", "device string"},
      {"cut short \x1b[38;5", "cut short", "cut short"},
      {"never ended \x1b]0;title", "never ended", "never ended"},
      {"\x1b[31m" + token + "\x1b[0m", token, "******"},
      {"split " + token.substr(0, 12) + "\x1b[1m" + token.substr(12) + "\x1b[0m", "split " + token,
       "split ******"},
      // A lone escape inside the token would take the letter after it as its own.
      {"lone " + token.substr(0, 12) + "\x1b" + token.substr(12) + " end", "lone " + token + " end",
       "lone ****** end"},
      {"both " + token.substr(0, 8) + "\x1b[1m" + token.substr(8, 8) + "\x1b" + token.substr(16),
       "both " + token, "both ******"},
      {"title \x1b]0;" + token.substr(0, 9) + "\x1b" + token.substr(9) + "\a", "title ]0;" + token,
       "title ]0;******"},
  };
  for (const auto& c : cases) {
    auto read = output_text(c.printed, forms);
    EXPECT_EQ(read.text, c.text) << c.printed;
    EXPECT_EQ(read.shown, c.shown) << c.printed;
  }
}

// Encoded, the token is masked but for the characters at the ends that carry bits of the text
// around it too. Base64 is tried at each place the token can start in a group of three bytes.
TEST(OutputLines, TheTokenIsMaskedInItsEncodedForms) {
  // Its base64 holds "+" and "/" at two of the three places, "-" and "_" as base64url.
  const std::string token = "Abc123?>+/=Defghijk";
  auto forms = secret_forms(token);
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"hex 4162633132333f3e2b2f3d4465666768696a6b", "hex ******"},
      {"HEX 4162633132333F3E2B2F3D4465666768696A6B", "HEX ******"},
      {R"({"t":"\u0041\u0062\u0063\u0031\u0032\u0033\u003f\u003e\u002b\u002f\u003d\u0044)"
       R"(\u0065\u0066\u0067\u0068\u0069\u006a\u006b"})",
       R"({"t":"******"})"},
      {"b64 QWJjMTIzPz4rLz1EZWZnaGlqaw==", "b64 ******w=="},
      // After "x" and "xy": the second and third place in a group.
      {"b64 eEFiYzEyMz8+Ky89RGVmZ2hpams=", "b64 eE******s="},
      {"b64 eHlBYmMxMjM/PisvPURlZmdoaWprIQ==", "b64 eHl******IQ=="},
      {"url eEFiYzEyMz8-Ky89RGVmZ2hpams", "url eE******s"},
      {"url eHlBYmMxMjM_PisvPURlZmdoaWpr&next", "url eHl******&next"},
      // "Steve:" and "Alex:" before the token.
      {"Authorization: Basic U3RldmU6QWJjMTIzPz4rLz1EZWZnaGlqaw==",
       "Authorization: Basic U3RldmU6******w=="},
      {"Authorization: Basic QWxleDpBYmMxMjM/PisvPURlZmdoaWpr",
       "Authorization: Basic QWxleDp******"},
      // Base64 of other text, and a short run of hexadecimal digits, stay.
      {"b64 QWJjMTIzPz4rLz1EZWZnaGlqcQ==", "b64 QWJjMTIzPz4rLz1EZWZnaGlqcQ=="},
      {"id 41626331 end", "id 41626331 end"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret(c.line, forms), c.shown) << c.line;
  // A token too short for its encodings to say anything is still masked as it is.
  auto short_forms = secret_forms("ab");
  EXPECT_EQ(mask_secret("ab 6162 YWI=", short_forms), "****** 6162 YWI=");
}

// A child of the test as the launch starts a game: both outputs in one pipe.
GameProcess start(const std::string& script) {
  auto child = shared::spawn_child({"/bin/sh", "-c", script}, {.pipe_output = true});
  EXPECT_TRUE(child) << child.error();
  return {child->pid, child->output};
}

bool alive(int pid) { return ::kill(pid, 0) == 0; }

TEST(GameMonitor, LogsMasksMovesTheStageAndReportsTheExit) {
  testing::LogCapture logs;
  auto stage = std::make_shared<SharedLaunchStage>();
  GameMonitors monitors;
  // 2 MiB without a pause, a line that is not UTF-8, the token in the game's own words, and a
  // milestone after a later one, which moves the stage back.
  auto game = start(
      "printf 'Setting user: Steve\\r\\n(Session ID is token:s3cr3t:uuid)\\n'; "
      "printf 'bad \\377\\376 bytes\\n'; "
      "head -c 2097152 /dev/zero | tr '\\0' 'x'; printf '\\n'; "
      "awk 'BEGIN { printf \"a\"; for (i = 0; i < 600; i++) printf \"\\303\\251\"; print \"\" }'; "
      "printf 'LWJGL version 3\\nCreated textures -atlas\\nSetting user: Alex\\n'; exit 3");
  ASSERT_TRUE(monitors.watch(game, stage, "s3cr3t"));
  std::string exited = "Minecraft exits with error code exit code: 3";
  ASSERT_TRUE(testing::eventually([&] { return logs.count(Level::Error, "launch", exited) == 1; }));
  EXPECT_EQ(stage->snapshot().job, LaunchJob::LogSettingUser);

  auto shown = [&](const std::string& message) {
    return logs.count(Level::Debug, "launch", "[" + std::to_string(game.pid) + "] " + message);
  };
  EXPECT_EQ(shown("Setting user: Steve"), 1u) << "trimmed, the \\r too";
  EXPECT_EQ(shown("(Session ID is token:******:uuid)"), 1u);
  EXPECT_EQ(shown("bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"), 1u);
  EXPECT_EQ(logs.count(Level::Info, "launch",
                       "Found LWJGL version, the game seems to have started successfully."),
            1u);
  for (const auto& line : logs.lines()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  size_t long_lines = 0;
  for (const auto& r : logs.records()) long_lines += r.message.size() > kMaxOutputLine;
  EXPECT_EQ(long_lines, 1u) << "the 2 MiB line, cut to its first bytes";
  EXPECT_FALSE(alive(game.pid)) << "reaped";

  // The exit is noted in the stage with the last lines, masked and each cut to a kilobyte.
  ASSERT_TRUE(testing::eventually([&] { return stage->game_exit().has_value(); }));
  auto exit = *stage->game_exit();
  EXPECT_EQ(exit.status, "exit code: 3");
  ASSERT_EQ(exit.lines.size(), 8u);
  EXPECT_EQ(exit.lines[1], "(Session ID is token:******:uuid)");
  EXPECT_EQ(exit.lines[3], std::string(kExitReportLineBytes, 'x'));
  std::string accents = "a";
  for (int i = 0; i < 511; ++i) accents += "\xC3\xA9";  // the 512th would not fit whole
  EXPECT_EQ(exit.lines[4], accents);
  EXPECT_EQ(exit.lines.back(), "Setting user: Alex");
}

TEST(GameMonitor, AGameThatExitedIsReportedWhileADescendantHoldsItsOutput) {
  testing::LogCapture logs;
  GameMonitors monitors;
  auto game = start("sleep 30 & echo started; exit 0");
  ASSERT_TRUE(monitors.watch(game, std::make_shared<SharedLaunchStage>(), ""));
  EXPECT_TRUE(testing::eventually([&] {
    return logs.count(Level::Info, "launch", "Minecraft exits with error code exit code: 0") == 1;
  }));
  ::kill(-game.pid, SIGKILL);  // the descendant, in the game's group
}

TEST(GameMonitor, TheLaunchersEndLeavesTheGameRunning) {
  auto game = start("echo started; sleep 30");
  {
    GameMonitors monitors;
    ASSERT_TRUE(monitors.watch(game, std::make_shared<SharedLaunchStage>(), ""));
  }
  EXPECT_TRUE(alive(game.pid));
  ::kill(-game.pid, SIGKILL);
  int status = 0;
  ::waitpid(game.pid, &status, 0);
}

}  // namespace
}  // namespace brask::launch
