/*
 * Tests of the App's command routing, each call made through a CommandHarness that waits for the
 * answer and counts any extra ones. They pin the texts of refusals and argument errors, the origin
 * check for plugin and bare commands, and how an exception in a command becomes its answer and an
 * error log. They also check the shape of error records, that async calls run at once and serial
 * ones in order off the caller's thread, channel arguments, non-UTF-8 text on the headless lines,
 * and the order of run-event hooks.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <sstream>

#include "shared/error_record.hpp"
#include "shell/app.hpp"
#include "shell/headless.hpp"
#include "shell/instance_id.hpp"
#include "support/command_harness.hpp"
#include "support/log_capture.hpp"

namespace brask::shell {
namespace {

// Calls the router and waits for the one answer.
Answer call(App& app, const std::string& command, Json args, CallOrigin origin = {}) {
  testing::CommandHarness harness(app);
  auto answer = harness.call(command, std::move(args), std::move(origin));
  // A second answer to one call fails the test here, whatever else the test checks.
  EXPECT_EQ(harness.extra_answers(), 0u) << "answered twice";
  return answer;
}

// The capabilities also grant cmd_missing, which no command has, and window|close, whose plugin is
// not registered, so those calls get past the ACL and show the not-found texts.
struct Fixture : ::testing::Test {
  void SetUp() override {
    Plugin folder;
    folder.name = "folder";
    folder.commands = {
        {"cmd_get_instance_root", Command::Mode::sync,
         [this](Context&, const Args& args) -> Answer {
           auto id = args.required<InstanceId>("instanceId");
           // Set only after instanceId converted, so any argument error leaves ran false.
           ran = true;
           return Json(id.value);
         }},
        {"cmd_fail", Command::Mode::async,
         [](Context&, const Args&) -> Answer {
           return std::unexpected(shared::error_record("NoUpdateAvailable"));
         }},
        {"cmd_fail_io", Command::Mode::sync,
         [](Context&, const Args&) -> Answer {
           return std::unexpected(shared::error_record("Io", Json("denied")));
         }},
        {"cmd_typed", Command::Mode::async,
         [](Context&, const Args& args) -> Answer {
           // A u8, so 300 is out of range and the call is refused.
           auto n = args.required<std::uint8_t>("n");
           auto v = args.optional<std::vector<std::string>>("names");
           return Json{{"n", n}, {"names", v ? Json(*v) : Json()}};
         }},
    };
    app.register_plugin(folder);
    app.set_capabilities({"plugin:folder|cmd_get_instance_root", "plugin:folder|cmd_fail",
                          "plugin:folder|cmd_fail_io", "plugin:folder|cmd_typed",
                          "plugin:folder|cmd_missing", "plugin:window|close"});
    app.build();
  }
  App app;
  bool ran = false;
};

TEST_F(Fixture, ShellRejectionTexts) {
  struct Case {
    std::string command;
    Json args;
    std::string text;
  };
  // The cases show the order of checks: the ACL first, for any plugin, then whether the plugin and
  // the command exist, then each argument's conversion, naming the key and the expected type.
  const Case cases[] = {
      {"plugin:folder|cmd_unlisted", Json::object(),
       "Command plugin:folder|cmd_unlisted not allowed by ACL"},
      {"plugin:nowhere|cmd_x", Json::object(), "Command plugin:nowhere|cmd_x not allowed by ACL"},
      {"plugin:window|close", Json::object(), "plugin window not found"},
      {"plugin:folder|cmd_missing", Json::object(), "Command cmd_missing not found"},
      {"plugin:folder|cmd_get_instance_root", Json::object(),
       "invalid args `instanceId` for command `cmd_get_instance_root`: command "
       "cmd_get_instance_root missing required key instanceId"},
      {"plugin:folder|cmd_get_instance_root", Json{{"instanceId", 5}},
       "invalid args `instanceId` for command `cmd_get_instance_root`: invalid type: integer "
       "`5`, expected a string"},
      {"plugin:folder|cmd_get_instance_root", Json{{"instanceId", "../../etc"}},
       "invalid args `instanceId` for command `cmd_get_instance_root`: invalid value: string "
       "\"../../etc\", expected a plain folder name"},
      {"plugin:folder|cmd_typed", Json{{"n", 300}},
       "invalid args `n` for command `cmd_typed`: invalid value: integer `300`, expected u8"},
      {"plugin:folder|cmd_typed", Json{{"n", 1}, {"names", Json::array({"a", 2})}},
       "invalid args `names` for command `cmd_typed`: invalid type: integer `2`, expected a "
       "string"},
      {"nonexistent_bare", Json::object(), "Command nonexistent_bare not found"},
  };
  // Each case is refused, its error being the text as a JSON string.
  for (const auto& c : cases) {
    auto answer = call(app, c.command, c.args);
    ASSERT_FALSE(answer) << c.command;
    EXPECT_EQ(answer.error(), Json(c.text)) << c.command;
  }
  EXPECT_FALSE(ran) << "a rejected call must not run its body";
}

// CallOrigin is {window, embedded page} here: window second when embedded, and window main when
// not, are both refused, while the default origin of the other tests is accepted.
TEST_F(Fixture, CallsFromOtherWindowsOrPagesAreRefused) {
  auto other =
      call(app, "plugin:folder|cmd_get_instance_root", {{"instanceId", "x"}}, {"second", true});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Command plugin:folder|cmd_get_instance_root not allowed by ACL");
  auto remote =
      call(app, "plugin:folder|cmd_get_instance_root", {{"instanceId", "x"}}, {"main", false});
  ASSERT_FALSE(remote);
}

// open_path is registered bare and no capability is set, yet the default origin runs it. From the
// two other origins, both it and an unknown bare command get the same ACL text, so the refusal
// does not tell whether the command exists.
TEST(Router, BareCommandsPassTheSameOriginCheck) {
  App app;
  bool ran = false;
  app.register_command({"open_path", Command::Mode::sync, [&](Context&, const Args&) -> Answer {
                          ran = true;
                          return Json();
                        }});
  for (CallOrigin origin : {CallOrigin{"second", true}, CallOrigin{"main", false}}) {
    auto refused = call(app, "open_path", Json::object(), origin);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Command open_path not allowed by ACL");
    EXPECT_EQ(call(app, "unknown_bare", Json::object(), origin).error(),
              "Command unknown_bare not allowed by ACL");
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(call(app, "open_path", Json::object()));
  EXPECT_TRUE(ran);
}

// Never given to any App as state, so cmd_state's state<Unmanaged> fails and this type's name
// appears in the answer.
struct Unmanaged {};

// Each kind of fault, a std exception, a JSON type error, a thrown int or unmanaged state, becomes
// the answer Command <name> failed: <what> and one Error log under the shell target with the same
// text.
TEST(Router, AFaultInACommandBecomesItsAnswerAndTheLauncherServesOn) {
  App app;
  Plugin p;
  p.name = "probe";
  // Builds a command that runs fault; the returned text is only reached when fault does not throw.
  auto throwing = [](std::string name, Command::Mode mode, std::function<void()> fault) {
    return Command{std::move(name), mode, [fault](Context&, const Args&) -> Answer {
                     fault();
                     return Json("unreachable");
                   }};
  };
  p.commands = {
      throwing("cmd_fs", Command::Mode::sync,
               [] {
                 throw std::filesystem::filesystem_error("remove",
                                                         std::make_error_code(std::errc::io_error));
               }),
      throwing("cmd_alloc", Command::Mode::async, [] { throw std::bad_alloc(); }),
      throwing("cmd_json", Command::Mode::blocking, [] { (void)Json("text").get<int>(); }),
      throwing("cmd_other", Command::Mode::sync, [] { throw 7; }),
      {"cmd_state", Command::Mode::sync,
       [](Context& ctx, const Args&) -> Answer {
         (void)ctx.app.state<Unmanaged>();
         return Json(1);
       }},
      {"cmd_ok", Command::Mode::sync, [](Context&, const Args&) -> Answer { return Json(1); }},
  };
  app.register_plugin(p);
  std::set<std::string> granted;
  // Every probe command is granted, so each refusal below comes from the fault and not from the
  // ACL.
  for (const auto& c : p.commands) granted.insert("plugin:probe|" + c.name);
  app.set_capabilities(granted);
  struct Case {
    std::string command;
    std::string what;
  } cases[] = {
      {"cmd_fs", "filesystem error: remove: Input/output error"},
      {"cmd_alloc", "std::bad_alloc"},
      {"cmd_json", "[json.exception.type_error.302] type must be number, but is string"},
      {"cmd_other", "unknown error"},
      {"cmd_state", "state not managed: brask::shell::(anonymous namespace)::Unmanaged"},
  };
  for (const auto& c : cases) {
    // A capture per case, so each count is of this call's log records alone.
    testing::LogCapture logs;
    auto answer = call(app, "plugin:probe|" + c.command, Json::object());
    std::string text = "Command " + c.command + " failed: " + c.what;
    EXPECT_EQ(answer, std::unexpected(Json(text))) << c.command;
    EXPECT_EQ(logs.count(log::Level::Error, "shell", text), 1u) << c.command;
    // After each fault the App still answers a plain command.
    EXPECT_EQ(call(app, "plugin:probe|cmd_ok", Json::object()), Json(1));
  }
}

// An error record without payload holds only kind, and one with a Json payload adds it as message.
// The unknown key x is ignored, and a null names reads as no value and comes back null.
TEST_F(Fixture, AnswersAndErrorRecords) {
  auto ok = call(app, "plugin:folder|cmd_get_instance_root", {{"instanceId", "My World"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "My World");
  auto no_payload = call(app, "plugin:folder|cmd_fail", Json::object());
  ASSERT_FALSE(no_payload);
  EXPECT_EQ(no_payload.error().dump(), R"({"kind":"NoUpdateAvailable"})");
  auto with_message = call(app, "plugin:folder|cmd_fail_io", Json::object());
  EXPECT_EQ(with_message.error().dump(), R"({"kind":"Io","message":"denied"})");
  auto typed = call(app, "plugin:folder|cmd_typed", {{"n", 7}, {"names", nullptr}, {"x", 1}});
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->dump(), R"({"n":7,"names":null})");
}

// If async calls ran one after another, the first would wait forever for arrived to reach 2; both
// answering 2 shows they ran at the same time.
TEST(Router, AsyncCallsRunIndependently) {
  App app;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  Plugin p;
  p.name = "download";
  // Each call waits for the other: they can only both answer if they run at the same time.
  p.commands = {{"cmd_wait", Command::Mode::async, [&](Context&, const Args&) -> Answer {
                   std::unique_lock lock(m);
                   ++arrived;
                   cv.notify_all();
                   // The predicate also covers the other call having arrived before this one
                   // started waiting, and spurious wakeups.
                   cv.wait(lock, [&] { return arrived == 2; });
                   return Json(arrived);
                 }}};
  app.register_plugin(p);
  app.set_capabilities({"plugin:download|cmd_wait"});
  auto a =
      std::async(std::launch::async, [&] { return call(app, "plugin:download|cmd_wait", {}); });
  auto b =
      std::async(std::launch::async, [&] { return call(app, "plugin:download|cmd_wait", {}); });
  EXPECT_EQ(*a.get(), 2);
  EXPECT_EQ(*b.get(), 2);
}

// Serial calls leave the caller's thread at once and still run one at a time in the order they
// came: the first, held until the caller lets it go, ends before the second starts.
TEST(Router, SerialCallsRunOffTheCallersThreadInTheirOrder) {
  App app;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex m;
  std::vector<std::string> order;
  Plugin p;
  p.name = "config";
  p.commands = {{"cmd_first", Command::Mode::serial,
                 [&](Context&, const Args&) -> Answer {
                   // Holds the first call until release.set_value below; the second, started
                   // meanwhile, must wait for it.
                   released.wait();
                   std::lock_guard lock(m);
                   order.push_back("first");
                   return Json();
                 }},
                {"cmd_second", Command::Mode::serial, [&](Context&, const Args&) -> Answer {
                   std::lock_guard lock(m);
                   order.push_back("second");
                   return Json();
                 }}};
  app.register_plugin(p);
  app.set_capabilities({"plugin:config|cmd_first", "plugin:config|cmd_second"});
  testing::CommandHarness harness(app);
  // Both handed over while the first is held: the caller was not kept waiting.
  auto first = harness.start("plugin:config|cmd_first");
  auto second = harness.start("plugin:config|cmd_second");
  release.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

// Args built directly with an outlet: channel sends to the id of a __CHANNEL__:N text, while a
// text without that form or a missing key throws InvalidArgs.
TEST(Router, ChannelArgumentReachesTheOutlet) {
  struct Recorder : Outlet {
    std::vector<std::pair<std::uint64_t, Json>> messages;
    void channel_message(std::uint64_t id, const Json& m) override { messages.emplace_back(id, m); }
    void event(std::string_view, const Json&) override {}
  };
  auto outlet = std::make_shared<Recorder>();
  Args args("cmd_spawn", Json{{"onProgress", "__CHANNEL__:42"}, {"bad", "42"}}, outlet);
  args.channel("onProgress").send(Json{{"phase", 1}});
  ASSERT_EQ(outlet->messages.size(), 1u);
  EXPECT_EQ(outlet->messages[0].first, 42u);
  EXPECT_THROW(args.channel("bad"), InvalidArgs);
  EXPECT_THROW(args.channel("missing"), InvalidArgs);
}

TEST(Router, HeadlessLinesCarryTextsThatAreNotUtf8) {
  // File names and game output need not be UTF-8; one such text must not end the launcher.
  App app;
  Plugin p;
  p.name = "probe";
  p.commands = {{"cmd_name", Command::Mode::sync, [](Context& ctx, const Args& args) -> Answer {
                   args.channel("onProgress").send(Json("caf\xe9"));
                   ctx.app.emit("probe://event", Json("caf\xe9"));
                   return Json("caf\xe9");
                 }}};
  app.register_plugin(p);
  app.set_capabilities({"plugin:probe|cmd_name"});
  std::istringstream input(
      R"({"id":1,"cmd":"plugin:probe|cmd_name","args":{"onProgress":"__CHANNEL__:3"}})"
      "\n");
  ::testing::internal::CaptureStdout();
  // run_headless writes its lines to standard output, which is captured here and read back line by
  // line.
  run_headless(app, input, nullptr);
  std::istringstream output(::testing::internal::GetCapturedStdout());
  std::vector<Json> lines;
  for (std::string line; std::getline(output, line);) lines.push_back(Json::parse(line));
  // One request line gives three output lines in this order: the channel message, the event, then
  // the answer. The lone byte \xe9 is not UTF-8 and comes out as U+FFFD in each.
  ASSERT_EQ(lines.size(), 3u);
  // Headless lines name the channel directly, unlike the page bridge's callback messages.
  EXPECT_EQ(lines[0], (Json{{"channel", 3}, {"message", "caf\uFFFD"}}));
  EXPECT_EQ(lines[1], (Json{{"event", "probe://event"}, {"payload", "caf\uFFFD"}}));
  EXPECT_EQ(lines[2], (Json{{"id", 1}, {"ok", true}, {"value", "caf\uFFFD"}}));
}

// Setup hooks run at build, b's only since a has none; run_event then reaches each plugin's hook
// in registration order, and the App's handler last.
TEST(Router, RunEventsReachPluginHooksBeforeTheHandler) {
  App app;
  std::vector<std::string> order;
  Plugin a{"a", {}, nullptr, [&](App&, RunEvent) { order.push_back("a"); }};
  Plugin b{"b",
           {},
           [&](App&) { order.push_back("setup b"); },
           [&](App&, RunEvent) { order.push_back("b"); }};
  app.register_plugin(a);
  app.register_plugin(b);
  app.set_run_event_handler([&](App&, RunEvent) { order.push_back("handler"); });
  app.build();
  app.run_event(RunEvent::ExitRequested);
  EXPECT_EQ(order, (std::vector<std::string>{"setup b", "a", "b", "handler"}));
}

}  // namespace
}  // namespace brask::shell
