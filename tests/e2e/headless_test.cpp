// The real launcher binary driven through --headless with a temporary HOME.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "launcher_run.hpp"
#include "shell/protocol.hpp"
#include "support/wait.hpp"

namespace brask {
namespace {

using testing::call_line;
using testing::run_launcher;

TEST(Headless, AnswersCallsAndClearsItsTempFolderOnExit) {
  testing::TempDir dir;
  // Six lines go in: two good calls, a call with no "args", a command outside the allowed list, a
  // log record from the page, and a line that is not JSON. The run exits 0 only if every bad line
  // is answered and the launcher carries on.
  auto run = run_launcher(
      dir,
      R"({"id":1,"cmd":"plugin:folder|cmd_get_data_location","args":{}})"
      "\n"
      R"({"id":2,"cmd":"plugin:platform|cmd_get_platform_info","args":{}})"
      "\n"
      R"({"id":3,"cmd":"plugin:folder|cmd_get_instance_root"})"
      "\n"
      R"({"id":4,"cmd":"plugin:folder|cmd_nothing","args":{}})"
      "\n"
      R"({"id":5,"cmd":"plugin:log|log","args":{"level":4,"message":"from the page","location":"App.vue","file":"App.vue","line":3,"keyValues":{}}})"
      "\n"
      "not json\n");
  // run_launcher returns once the process has exited, so the checks below see what the launcher
  // left behind after shutdown.
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;

  const Json* location = run.answer(1);
  ASSERT_TRUE(location);
  ASSERT_TRUE((*location)["ok"].get<bool>());
  const Json& value = (*location)["value"];
  // The data folder is expected at .brask under the run's home, dir/home, and config.toml sits
  // directly inside it.
  auto root = (dir / "home" / ".brask").string();
  EXPECT_EQ(value["root"], root);
  EXPECT_EQ(value["config"], root + "/config.toml");
  std::filesystem::path temp = value["temp"].get<std::string>();
  // The temp folder must sit under the run's dir/tmp. It must be gone by now, because the launcher
  // removes it on exit.
  EXPECT_EQ(temp.parent_path(), dir / "tmp");
  EXPECT_FALSE(std::filesystem::exists(temp)) << "temp folder must be removed at exit";

  const Json* platform = run.answer(2);
  ASSERT_TRUE(platform && (*platform)["ok"].get<bool>());
  EXPECT_EQ((*platform)["value"]["os_family"], "Linux");

  // Call 3 sent no "args" at all. The refusal names both the missing camelCase key and the
  // command.
  EXPECT_EQ((*run.answer(3))["error"],
            "invalid args `instanceId` for command `cmd_get_instance_root`: command "
            "cmd_get_instance_root missing required key instanceId");
  EXPECT_EQ((*run.answer(4))["error"], "Command plugin:folder|cmd_nothing not allowed by ACL");
  // The last protocol line answers "not json". That line had no id, so it is read by position
  // rather than through answer().
  EXPECT_FALSE(run.protocol.back()["ok"].get<bool>());  // the line that was not JSON
  // The page's record at level 4 is expected to be logged once, under WARN, tagged with its
  // location.
  EXPECT_EQ(run.log_count("[webview:App.vue][WARN] from the page"), 1u);

  EXPECT_EQ(run.log_count("[brask_launcher][INFO] Temporary files cleared"), 1u);
  // Only the launcher's own INFO lines are kept, in the order they were logged. The first three
  // must be the start banner, the open-source notice and the window line.
  std::vector<std::string> startup;
  for (const auto& l : run.logs) {
    if (l.find("[brask_launcher][INFO]") != std::string::npos) startup.push_back(l);
  }
  ASSERT_GE(startup.size(), 3u);
  EXPECT_TRUE(startup[0].ends_with("] Brask Launcher is starting up"));
  EXPECT_NE(startup[1].find("open source"), std::string::npos);
  EXPECT_TRUE(startup[2].ends_with("] Main window loaded"));
  EXPECT_EQ(run.log_count("[multiplayer][INFO] Shutting down multiplayer plugin"), 2u);

  // The profiles file written at start must be exactly 137 bytes, so any change to its content
  // breaks this check.
  EXPECT_EQ(std::filesystem::file_size(root + "/launcher_profiles.json"), 137u);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/music"));
  auto log_file = testing::read_text(root + "/logs/brask-launcher.log");
  EXPECT_NE(log_file.find("Main window loaded\n"), std::string::npos);
}

// The shell's commands that need no window answer here too; the window's do not exist without
// one, and an event the caller emits comes back as an event line.
TEST(Headless, ShellCommandsWithoutAWindow) {
  testing::TempDir dir;
  std::string input;
  const char* commands[] = {"plugin:app|name",
                            "plugin:app|identifier",
                            "plugin:app|version",
                            "plugin:app|bundle_type",
                            "plugin:deep-link|get_current",
                            "plugin:window|title",
                            "plugin:webview|create_webview",
                            "plugin:app|shell_version",
                            "plugin:app|register_listener"};
  int id = 0;
  // The ids follow the list: 1 to 9 for the commands in order, and 10 for the emit that comes
  // after them.
  for (const char* command : commands) input += call_line(++id, command) + "\n";
  input +=
      call_line(++id, "plugin:event|emit", {{"event", "note"}, {"payload", {{"n", 1}}}}) + "\n";
  auto run = run_launcher(dir, input);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.value(1), "Brask Launcher");
  EXPECT_EQ(run.value(2), "app.tarvex.launcher");
  EXPECT_EQ(run.value(3), "0.1.0-alpha.2");
  EXPECT_EQ(run.value(4), Json());
  EXPECT_EQ(run.value(5), Json());
  // The rest of the list fails in three ways. Call 6, a window command, fails for want of a
  // window. Calls 7 and 9 are refused by the allowed list. Call 8 answers "none".
  EXPECT_EQ(run.error(6), "plugin window not found");
  EXPECT_EQ(run.error(7), "Command plugin:webview|create_webview not allowed by ACL");
  // No web view of the launcher's own shows a page here.
  EXPECT_EQ(run.value(8), "none");
  EXPECT_EQ(run.error(9), "Command plugin:app|register_listener not allowed by ACL");
  EXPECT_EQ(run.value(10), Json());
  // The event emitted as call 10 must come back exactly once as an event line with the same
  // payload. Any echo or duplicate fails the count.
  size_t notes = 0;
  for (const Json& line : run.protocol) {
    notes += line.value("event", "") == "note" && line["payload"] == Json{{"n", 1}};
  }
  EXPECT_EQ(notes, 1u);
}

// There is no --headless flag here. The expected warning says neither display variable is set, so
// the launcher falls back to the line protocol on its own.
TEST(Headless, WithoutADisplayTheWindowGivesWayToTheLineProtocol) {
  testing::TempDir dir;
  auto result =
      testing::run_process({testing::launcher_binary()}, testing::launcher_env(dir.path()),
                           R"({"id":1,"cmd":"plugin:platform|cmd_get_platform_info","args":{}})"
                           "\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            "brask-launcher: no display (DISPLAY and WAYLAND_DISPLAY are unset); running headless: "
            "one JSON call per line on standard input\n");
  // Only the start of the answer is matched, so the platform fields it carries are not pinned
  // down.
  EXPECT_NE(result.out.find(R"({"id":1,"ok":true,)"), std::string::npos);
}

TEST(Headless, WithoutHomeStopsBeforeWritingAnything) {
  testing::TempDir dir;
  // HOME is removed from the environment. The run must fail with this exact text and leave dir/tmp
  // empty, which shows no temp folder is made before the home check.
  auto run = run_launcher(dir, "", {{"HOME", std::nullopt}});
  EXPECT_NE(run.result.exit_code, 0);
  EXPECT_EQ(run.result.err, "Could not found home\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

TEST(Headless, AStaleTmpdirFallsBackInsteadOfEndingTheStart) {
  testing::TempDir dir;
  // TMPDIR names a folder that does not exist. Start-up must still succeed, with the temp folder
  // created under /tmp instead.
  auto run = run_launcher(dir,
                          R"({"id":1,"cmd":"plugin:folder|cmd_get_data_location","args":{}})"
                          "\n",
                          {{"TMPDIR", (dir / "gone").string()}});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  const Json* location = run.answer(1);
  ASSERT_TRUE(location && (*location)["ok"].get<bool>());
  EXPECT_EQ(std::filesystem::path((*location)["value"]["temp"].get<std::string>()).parent_path(),
            "/tmp");
}

TEST(Headless, BareOpenPathFollowsTheOpenersRules) {
  testing::TempDir dir;
  auto root = (dir / "home" / ".brask").string();
  // Call 1 asks for "/", which is outside the data folder. Call 2 asks for the data folder itself
  // but with a program, and is refused because of the program.
  auto run =
      run_launcher(dir, call_line(1, "open_path", {{"path", "/"}}) +
                            call_line(2, "open_path", {{"path", root}, {"with", "/bin/true"}}));
  ASSERT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(
      (*run.answer(1))["error"],
      "Not allowed to open the path /: only files inside the data folder " + root + " are opened");
  EXPECT_EQ((*run.answer(2))["error"], "Not allowed to open with the program /bin/true");
}

// A launcher whose desktop handler ("xdg-open" on its PATH) is a script of the test with `body`,
// given a verdict that a handler ending by itself never reaches on however busy a machine.
testing::Environment opener_env(const testing::TempDir& dir, const std::string& body) {
  std::filesystem::create_directories(dir / "bin");
  auto script = dir / "bin" / "xdg-open";
  // Every script begins by setting "here" to its own folder, dir/bin. The test and the script talk
  // only through files there.
  testing::write_text(script, "#!/bin/sh\nhere=\"$(dirname \"$0\")\"\n" + body);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto env = testing::launcher_env(dir.path());
  // dir/bin comes first on PATH, so the script is the xdg-open the launcher finds. An unset PATH
  // leaves only dir/bin.
  env["PATH"] = (dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  // 600000 ms is ten minutes, far longer than any script here is held up.
  env["BRASK_TEST_OPENER_VERDICT_MS"] = "600000";
  return env;
}

// The desktop's handler of a machine without a browser: it fails, saying so, once the test lets
// it (a file "release" beside it, or its folder gone); "started" tells the test it runs.
TEST(Headless, AnOpenerThatFailsIsAnsweredWithItsTextAndHoldsUpNothing) {
  testing::TempDir dir;
  auto env =
      opener_env(dir,
                 "touch \"$here/started\"\n"
                 "while [ -d \"$here\" ] && [ ! -e \"$here/release\" ]; do sleep 0.02; done\n"
                 "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 4\n");
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  // Scans all output so far and parses only lines starting with "{". It returns the answer whose
  // id matches, or nullopt while that call is unanswered. A line with no id reads as -1 and never
  // matches.
  auto answer = [&](int id) -> std::optional<Json> {
    for (const auto& line : launcher.out_lines()) {
      if (line.starts_with("{") && Json::parse(line).value("id", -1) == id) {
        return Json::parse(line);
      }
    }
    return std::nullopt;
  };

  // While the opener waits for its program, the next call is answered.
  launcher.write(call_line(1, "plugin:opener|open_url", {{"url", "https://a.test/held"}}));
  // Call 2 is sent only after the script has touched "started", so the opener is surely running
  // and blocked while call 2 is served.
  ASSERT_TRUE(
      testing::eventually([&] { return std::filesystem::exists(dir / "bin" / "started"); }));
  launcher.write(call_line(2, "plugin:folder|cmd_get_data_location"));
  ASSERT_TRUE(testing::wait_for_answer(launcher, 2));
  // Call 2 was answered while call 1 is still held, so a waiting opener does not block the next
  // call.
  EXPECT_FALSE(answer(1));
  testing::write_text(dir / "bin" / "release", "");
  ASSERT_TRUE(testing::wait_for_answer(launcher, 1));
  // The error is the handler's stderr line as written, without its newline.
  EXPECT_EQ((*answer(1))["error"],
            "xdg-open: no method available for opening 'https://a.test/held'");

  // "release" still exists here, so each script fails at once. open_url and open_path both pass
  // the handler's text back, naming their own target. The inner "answer" shadows the lambda above.
  for (int id : {3, 4}) {
    auto url = "https://a.test/" + std::to_string(id);
    auto command = id == 3 ? "plugin:opener|open_url" : "open_path";
    Json args = id == 3 ? Json{{"url", url}} : Json{{"path", (dir / "home" / ".brask").string()}};
    auto answer = testing::call_and_wait(launcher, id, command, args);
    auto target = id == 3 ? url : (dir / "home" / ".brask").string();
    EXPECT_EQ(answer["error"], "xdg-open: no method available for opening '" + target + "'")
        << answer;
  }

  // End of input ends the launcher while the opener still waits for its program.
  std::filesystem::remove(dir / "bin" / "release");
  // Both files go, so the fifth script blocks again and its "started" shows this run rather than
  // an earlier one.
  std::filesystem::remove(dir / "bin" / "started");
  launcher.write(call_line(5, "plugin:opener|open_url", {{"url", "https://a.test/last"}}));
  ASSERT_TRUE(
      testing::eventually([&] { return std::filesystem::exists(dir / "bin" / "started"); }));
  // Input ends while the handler is still waiting. The launcher must still exit 0 without waiting
  // for it.
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0) << launcher.err();
  // Its call was not waited for: the handler still running counts as opened.
  ASSERT_TRUE(answer(5));
  EXPECT_EQ((*answer(5))["ok"], true) << *answer(5);
  // The exit prints nothing about calls still running.
  for (const auto& line : launcher.out_lines()) {
    EXPECT_EQ(line.find("calls still running"), std::string::npos) << line;
  }
  // Lets the blocked script end now. Its loop would also stop once the temp folder is removed.
  testing::write_text(dir / "bin" / "release", "");
}

// A desktop's handler starts the application with its own outputs and ends at once: the
// application prints on after the handler, and after the launcher, have ended.
TEST(Headless, WhatTheOpenerStartsOutlivesItsHandlerAndTheLauncher) {
  testing::TempDir dir;
  // The script starts a background subshell that waits for "speak" and then exits 0 at once, just
  // as a handler that hands off to an application does.
  auto env = opener_env(
      dir,
      "(while [ -d \"$here\" ] && [ ! -e \"$here/speak\" ]; do sleep 0.02; done\n"
      " echo 'Gtk-WARNING: theme parsing error' >&2; echo 'opened'; touch \"$here/alive\") &\n"
      "exit 0\n");
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  auto opened =
      testing::call_and_wait(launcher, 1, "plugin:opener|open_url", {{"url", "https://a.test/"}});
  EXPECT_EQ(opened["ok"], true) << opened;
  launcher.close_input();
  EXPECT_EQ(launcher.wait(), 0) << launcher.err();
  // "speak" is written only after the launcher has exited. "alive" then proves the subshell
  // outlived both its handler and the launcher.
  testing::write_text(dir / "bin" / "speak", "");
  EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(dir / "bin" / "alive"); }));
}

TEST(Headless, LogRecordsCannotForgeProtocolLines) {
  testing::TempDir dir;
  // The forged text is itself a well-formed answer. It is placed after a newline in a log message,
  // so an unescaped log line would put it on a protocol line of its own.
  std::string forged = R"({"id":"victim","ok":true,"value":1})";
  auto run = run_launcher(
      dir,
      call_line(1, "plugin:log|log", {{"level", 3}, {"message", "hello\n" + forged}}) +
          call_line(2, "plugin:log|log", {{"level", 3}, {"message", std::string(200'000, 'x')}}));
  ASSERT_EQ(run.result.exit_code, 0);
  for (const auto& line : run.protocol) EXPECT_NE(line, Json::parse(forged));
  // The newline is logged as the two characters backslash and n, which keeps the forged answer
  // inside the log line.
  EXPECT_EQ(run.log_count("[webview][INFO] hello\\n" + forged), 1u);
  // The 200000-byte message is cut: 200000 − 134464 = 65536 bytes are kept.
  EXPECT_EQ(run.log_count(" [134464 bytes cut]"), 1u);
  auto file = testing::read_text(dir / "home" / ".brask" / "logs" / "brask-launcher.log");
  // The log file never has the forged answer at the start of a line.
  EXPECT_EQ(file.find("\n" + forged), std::string::npos);
}

TEST(Headless, AnOverlongLineIsRefusedAndTheNextOneServed) {
  testing::TempDir dir;
  // 65 << 20 is 68157440 bytes of 'x' before the first newline. That line must get exactly one
  // refusal with a null id, and call 2 after it must still be served.
  std::string input(65 << 20, 'x');
  input += "\n" + call_line(2, "plugin:platform|cmd_get_platform_info");
  auto run = run_launcher(dir, input);
  ASSERT_EQ(run.result.exit_code, 0);
  ASSERT_EQ(run.protocol.size(), 2u);
  EXPECT_EQ(run.protocol[0], (Json{{"id", nullptr},
                                   {"ok", false},
                                   {"error",
                                    "invalid request: expected one JSON object with \"id\", "
                                    "\"cmd\" and \"args\" per line"}}));
  EXPECT_TRUE((*run.answer(2))["ok"].get<bool>());
}

// However wrong a line's arguments are, its caller can match the refusal to its call.
TEST(Headless, ALineThatDoesNotReadIsAnsweredWithItsId) {
  testing::TempDir dir;
  // Each line fails to read: a lone surrogate escape, a raw 0xff byte, "args" that is not an
  // object, or a line cut short. Where an id can still be found, even one after "args" or an
  // object holding brace characters inside strings, the refusal carries it. Otherwise the id is
  // null.
  struct Case {
    std::string line;
    Json id;
  } cases[] = {
      {R"({"id":7,"cmd":"plugin:platform|cmd_get_platform_info","args":{"x":"\ud800"}})", 7},
      {R"({"cmd":"plugin:platform|cmd_get_platform_info","args":{"x":["\udfff",{"}":"]"}]},)"
       R"( "id" : "after"})",
       "after"},
      {R"({"id":{"n":[1,"}"]},"cmd":"x","args":"\ud800x"})", Json{{"n", {1, "}"}}}},
      {R"({"id":"a\"b","args":")" + std::string("\xff") + R"("})", "a\"b"},
      {R"({"args":{"x":"\ud800"},"cmd":"x"})", nullptr},
      {R"({"args":{"x":"\ud800"}, "id")", nullptr},
  };
  std::string input;
  for (const auto& c : cases) input += c.line + "\n";
  auto run = run_launcher(dir, input);
  ASSERT_EQ(run.result.exit_code, 0);
  // There is exactly one answer per line, in input order, so protocol[i] belongs to cases[i].
  ASSERT_EQ(run.protocol.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(
        run.protocol[i],
        (Json{{"id", cases[i].id}, {"ok", false}, {"error", std::string(shell::kInvalidRequest)}}))
        << cases[i].line;
  }
}

TEST(Headless, TemporaryFilesOfInterruptedSavesAreRemovedAtStart) {
  testing::TempDir dir;
  auto root = dir / "home" / ".brask";
  std::filesystem::create_directories(root);
  // Each name below has a single ".tmp-" and eight lowercase hex digits after it. The key file has
  // a second such suffix after the first.
  auto stale = root / "config.toml.tmp-1a2b3c4d";
  auto fresh = root / "config.toml.tmp-5e6f7a8b";
  auto other = root / "notes.tmp-kept";
  auto instance_stale = root / "instances" / "a" / "instance.toml.tmp-0badf00d";
  auto instance_fresh = root / "instances" / "a" / "instance.toml.tmp-1badf00d";
  auto key_stale = root / "protect.key.tmp-0a1b2c3d.tmp-4e5f6a7b";
  // The game's and its mods' own files, named as ours are but of no file we write there.
  const std::filesystem::path not_ours[] = {
      root / "instances" / "a" / "notes.txt.tmp-0a1b2c3d",
      root / "instances" / "a" / "instance.toml.tmp-0A1B2C3D",
      root / "instances" / "a" / "instance.toml.tmp-0a1b2c3d.bak",
      root / "notes.json.tmp-0a1b2c3d",
      root / "accounts" / "config.toml.tmp-0a1b2c3d",
  };
  for (const auto& p : {stale, fresh, other, instance_stale, instance_fresh, key_stale}) {
    testing::write_text(p, "half a file");
  }
  for (const auto& p : not_ours) testing::write_text(p, "theirs");
  // The files that are not ours are aged to 48 hours too. They must stay anyway, so age alone does
  // not decide what is removed.
  std::vector<std::filesystem::path> old = {stale, instance_stale, key_stale};
  old.insert(old.end(), std::begin(not_ours), std::end(not_ours));
  for (const auto& p : old) {
    std::filesystem::last_write_time(
        p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  }
  // The input is empty, so only start-up runs. The cleanup happens there.
  auto run = run_launcher(dir, "");
  ASSERT_EQ(run.result.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(instance_stale));
  EXPECT_FALSE(std::filesystem::exists(key_stale));
  for (const auto& p : not_ours) EXPECT_EQ(testing::read_text(p), "theirs") << p;
  // One a second launcher may be writing right now, and a file that is not ours, stay.
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(instance_fresh));
  EXPECT_TRUE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace brask
