// The real window under a virtual display: the built interface starts through the bridge (its
// first call is answered), paints its title bar and page, and a second start hands over to it;
// and a page in the window module itself gets its answers from the window's shell commands.
#include "shell/window.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/services.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace brask {
namespace {

using namespace std::chrono_literals;

// Builds a predicate for wait_for_line that matches the text anywhere in a line, not only at its
// end. The text is moved into the lambda, so the predicate owns its own copy.
auto containing(std::string text) {
  return [text = std::move(text)](const std::string& line) {
    return line.find(text) != std::string::npos;
  };
}

TEST(Window, ShowsTheInterfaceAndTakesHandOvers) {
  testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  env["DISPLAY"] = xvfb.display();
  testing::ChildProcess launcher({testing::launcher_binary()}, env);

  // The first bridge call the page makes is the instance list. The 90 seconds leave room for the
  // web process to start under the virtual display.
  ASSERT_TRUE(launcher.wait_for_line(
      containing("First call of the page answered: plugin:instance|cmd_list_instances"), 90s))
      << launcher.err();

  // The window: its title, inner size and place, centred on the 1280 x 1024 screen.
  auto info = testing::run_process(
      {"/usr/bin/xwininfo", "-display", xvfb.display(), "-name", "Brask Launcher"}, {}, "");
  // xwininfo finds the window by its title and exits non-zero if there is none. The expected
  // position is the centre of the screen: X is (1280 − 840) / 2 = 220 and Y is (1024 − 532) / 2 =
  // 246.
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Width: 840\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Height: 532\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Absolute upper-left X:  220\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Absolute upper-left Y:  246\n"), std::string::npos) << info.out;

  // A picture of the screen with the interface on it, kept beside the test for a person to look
  // at. It paints shortly after its first calls: take pictures until the title bar's three
  // window buttons (lit while the window has the focus) and the text of the page below it are
  // there, in the text colour of the light or the dark theme (it follows the system's).
  auto shot = std::filesystem::current_path() / "window-test.png";
  // Crops the latest screenshot to an area written as WxH+X+Y and returns ImageMagick's txt
  // listing. Each pixel's line includes its hex colour, so a plain substring search finds a
  // colour.
  auto colours_in = [&](const char* area) {
    return testing::run_process({"/usr/bin/convert", shot.string(), "-crop", area, "txt:-"}, {}, "")
        .out;
  };
  // Every try takes a new screenshot of the root window. A failed import counts as "not yet", so
  // eventually tries again.
  auto shows_the_interface = [&] {
    auto taken = testing::run_process(
        {"/usr/bin/import", "-display", xvfb.display(), "-window", "root", shot.string()}, {}, "");
    if (taken.exit_code != 0) return false;
    // 840x44+220+246 is the window's top 44 rows, the title bar. The page area 840x488+220+290
    // starts directly below it: 44 + 488 = 532 and 246 + 44 = 290.
    auto title_bar = colours_in("840x44+220+246");
    return std::ranges::all_of(std::array{"#FEBC2E", "#61C554", "#FF5F57"},
                               [&](const char* c) { return title_bar.contains(c); }) &&
           std::ranges::any_of(std::array{"#4C4F69", "#CDD6F4"}, [&](const char* c) {
             return colours_in("840x488+220+290").contains(c);
           });
  };
  EXPECT_TRUE(testing::eventually(shows_the_interface, 90s)) << "the window shows no interface";
  // The page's fonts serve the toolkit's own text too (window_fonts_test.cpp shows what for).
  EXPECT_TRUE(launcher.wait_for_line(containing("The page's fonts are the toolkit's too"), 30s))
      << launcher.err();

  // The second start gets only a deep link as its argument. It must exit 0 and must never print
  // the start-up line, which shows it did not become a launcher of its own.
  constexpr const char* kUrl = "brask-launcher://oauth2/microsoft/callback?code=abc";
  auto second = testing::run_process({testing::launcher_binary(), kUrl}, env, "");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out.find("Brask Launcher is starting up"), std::string::npos) << second.out;

  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.wait(), 0) << launcher.err();
  // After SIGTERM the window launcher exits 0. The clean-up line must appear exactly once in its
  // output.
  size_t cleared = 0;
  for (const auto& line : launcher.out_lines())
    cleared += line.ends_with("Temporary files cleared");
  EXPECT_EQ(cleared, 1u);
}

// The page of the next test: it waits until the window is shown at its size, asks every getter,
// round-trips an event of its own, reports what it got and closes the window.
constexpr std::string_view kProbePage =
    "<!doctype html><html><head><script src=\"probe.js\"></script></head><body></body></html>";
constexpr std::string_view kProbeScript = R"js(
(async () => {
  const invoke = (cmd, args = {}) => window.__BRASK_INTERNALS__.invoke(cmd, args);
  const settle = (cmd, args) =>
    invoke(cmd, args).then((value) => ({ value }), (error) => ({ error }));
  const results = {};
  try {
    for (let i = 0; i < 300; ++i) {
      const size = await invoke('plugin:window|inner_size');
      if (size.width === 840 && size.height === 532 && (await invoke('plugin:window|is_visible')))
        break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const getters = [
      'window|title', 'window|get_all_windows', 'window|scale_factor', 'window|inner_size',
      'window|outer_size', 'window|inner_position', 'window|outer_position',
      'window|available_monitors', 'window|primary_monitor', 'window|current_monitor',
      'window|cursor_position', 'window|theme', 'window|is_always_on_top', 'window|is_closable',
      'window|is_decorated', 'window|is_enabled', 'window|is_fullscreen', 'window|is_maximizable',
      'window|is_minimizable', 'window|is_minimized', 'window|is_resizable', 'window|is_visible',
      'webview|get_all_webviews', 'webview|webview_size', 'webview|webview_position',
      'app|name', 'app|identifier', 'app|version', 'app|bundle_type', 'app|shell_version',
      'deep-link|get_current',
    ];
    for (const name of getters) results[name] = await settle('plugin:' + name);
    results['monitor at 10,10'] = await settle('plugin:window|monitor_from_point', { x: 10, y: 10 });
    results['monitor far away'] =
      await settle('plugin:window|monitor_from_point', { x: -100000, y: -100000 });
    results['other label'] = await settle('plugin:window|title', { label: 'other' });
    results['create_webview'] = await settle('plugin:webview|create_webview', { label: 'x' });
    const seen = [];
    const handler = window.__BRASK_INTERNALS__.transformCallback((r) => seen.push(r.payload));
    await invoke('plugin:event|listen', { event: 'probe://echo', target: { kind: 'Any' }, handler });
    await invoke('plugin:event|emit_to', { target: 'main', event: 'probe://echo', payload: 41 });
    for (let i = 0; i < 100 && seen.length === 0; ++i)
      await new Promise((resolve) => setTimeout(resolve, 50));
    results['echo'] = seen;
  } catch (error) {
    results['failure'] = String(error);
  }
  await invoke('plugin:probe|report', { results });
  await invoke('plugin:window|close');
})();
)js";

// Runs the window inside this test process with an App assembled here: the probe plugin, the
// deep-link, app and event services, and an explicit capability set. No launcher binary is
// involved.
TEST(Window, ShellCommandsAnswerThePageInTheWindow) {
  testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  env["DISPLAY"] = xvfb.display();
  // Clears LP_NUM_THREADS, and ScopedEnv applies this environment to the test process itself. So
  // whatever the thread counts read later are, the window code set them.
  env["LP_NUM_THREADS"] = std::nullopt;
  testing::ScopedEnv scoped(env);

  shell::App app;
  Json results;
  // While the page runs: the software renderer's thread count as the web process and the
  // launcher itself (whose children, the game above all, inherit it) have it.
  std::vector<std::string> web_renderer_threads;
  // Starts as "unread" rather than nullopt, so the final nullopt check fails if report never ran.
  std::optional<std::string> own_renderer_threads = "unread";
  shell::Plugin probe;
  probe.name = "probe";
  // The sync report command stores the page's results. It then reads LP_NUM_THREADS from this
  // process and from each child named "WebKitWebProces", the process name as Linux cuts it to 15
  // characters.
  probe.commands = {{"report", shell::Command::Mode::sync,
                     [&](shell::Context&, const shell::Args& args) -> shell::Answer {
                       results = args.required<Json>("results");
                       const char* own = std::getenv("LP_NUM_THREADS");
                       own_renderer_threads = own ? std::optional<std::string>(own) : std::nullopt;
                       for (const auto& [pid, name] : testing::child_processes(::getpid())) {
                         if (name != "WebKitWebProces") continue;
                         web_renderer_threads.push_back(
                             testing::process_environment(pid, "LP_NUM_THREADS"));
                       }
                       return Json();
                     }}};
  app.register_plugin(probe);
  app.register_plugin(shell::make_deep_link_service());
  // The version given here is the one app|version must answer below.
  app.register_core_plugin(
      shell::make_app_service({"Brask Launcher", "app.tarvex.launcher", "0.1.0-alpha.2", {}}));
  app.register_core_plugin(shell::make_event_service());
  // Grants report, listen, emit_to, close, monitor_from_point and, in the loop, every getter the
  // page calls. webview|create_webview is not granted, so its call must come back refused by the
  // ACL.
  std::set<std::string> granted = {"plugin:probe|report", "plugin:event|listen",
                                   "plugin:event|emit_to", "plugin:window|close",
                                   "plugin:window|monitor_from_point"};
  for (const char* name : {"window|title",
                           "window|get_all_windows",
                           "window|scale_factor",
                           "window|inner_size",
                           "window|outer_size",
                           "window|inner_position",
                           "window|outer_position",
                           "window|available_monitors",
                           "window|primary_monitor",
                           "window|current_monitor",
                           "window|cursor_position",
                           "window|theme",
                           "window|is_always_on_top",
                           "window|is_closable",
                           "window|is_decorated",
                           "window|is_enabled",
                           "window|is_fullscreen",
                           "window|is_maximizable",
                           "window|is_minimizable",
                           "window|is_minimized",
                           "window|is_resizable",
                           "window|is_visible",
                           "webview|get_all_webviews",
                           "webview|webview_size",
                           "webview|webview_position",
                           "app|name",
                           "app|identifier",
                           "app|version",
                           "app|bundle_type",
                           "app|shell_version",
                           "deep-link|get_current"}) {
    granted.insert(std::string("plugin:") + name);
  }
  // The grants are fixed before build().
  app.set_capabilities(granted);
  app.build();

  const shell::EmbeddedFile files[] = {
      {"/index.html", kProbePage, false, kProbePage.size()},
      {"/probe.js", kProbeScript, false, kProbeScript.size()},
  };
  // A page that never reports would hold the window open: the stop signal closes it.
  std::mutex mutex;
  // A watchdog waits up to 120 s for done. If run_window has not returned by then, it sends
  // SIGTERM to this process, which closes the window, so the test fails on missing results instead
  // of hanging. The predicate form of wait_for also catches a notification that came before the
  // wait started.
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, 120s, [&] { return done; })) ::kill(::getpid(), SIGTERM);
  });
  // No font folder: the toolkit keeps the system's fonts.
  auto ran = shell::run_window(app, shell::WindowConfig{}, {files, "default-src 'self'", false, {}},
                               nullptr);
  {
    // done is set under the mutex so the watchdog's predicate is sure to see it before it is woken
    // and joined.
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_all();
  watchdog.join();
  ASSERT_TRUE(ran) << ran.error();
  // results stays a null Json if the report command never ran.
  ASSERT_TRUE(results.is_object()) << "the page never reported";
  ASSERT_FALSE(results.contains("failure")) << results["failure"];

  // Checks that the entry settled with "value", not "error". It returns that value, or null if
  // there is none.
  auto value = [&](const std::string& name) {
    EXPECT_TRUE(results[name].contains("value")) << name << ": " << results[name];
    return results[name].value("value", Json());
  };
  // Inner, outer and web view sizes are all 840x532, because the window has no decorations. For
  // the same reason the inner and outer positions are the same place.
  const Json size = {{"width", 840}, {"height", 532}};
  // Centred on the display's 1280 x 1024 screen, without a frame.
  const Json place = {{"x", 220}, {"y", 246}};
  struct Case {
    std::string name;
    Json expected;
  } cases[] = {
      {"window|title", "Brask Launcher"},
      {"window|get_all_windows", {"main"}},
      {"window|scale_factor", 1.0},
      {"window|inner_size", size},
      {"window|outer_size", size},
      {"window|inner_position", place},
      {"window|outer_position", place},
      {"window|is_always_on_top", false},
      {"window|is_closable", true},
      {"window|is_decorated", false},
      {"window|is_enabled", true},
      {"window|is_fullscreen", false},
      {"window|is_maximizable", true},
      {"window|is_minimizable", true},
      {"window|is_minimized", false},
      {"window|is_resizable", true},
      {"window|is_visible", true},
      {"webview|get_all_webviews", {{{"windowLabel", "main"}, {"label", "main"}}}},
      {"webview|webview_size", size},
      {"webview|webview_position", {{"x", 0}, {"y", 0}}},
      {"app|name", "Brask Launcher"},
      {"app|identifier", "app.tarvex.launcher"},
      {"app|version", "0.1.0-alpha.2"},
      {"app|bundle_type", nullptr},
      {"deep-link|get_current", nullptr},
      {"monitor far away", nullptr},
      {"echo", {41}},
  };
  // echo was stored as the plain array of received payloads, not as {value}, so it is compared
  // directly.
  for (const Case& c : cases) {
    if (c.name == "echo") {
      EXPECT_EQ(results[c.name], c.expected) << c.name;
    } else {
      EXPECT_EQ(value(c.name), c.expected) << c.name;
    }
  }
  const Json screen = {{"width", 1280}, {"height", 1024}};
  Json monitors = value("window|available_monitors");
  // Xvfb has one 1280x1024 screen at scale 1. The primary monitor, the current one and the one at
  // point 10,10 must each equal it. The far-away point gave null, as checked in cases.
  ASSERT_EQ(monitors.size(), 1u) << monitors;
  EXPECT_EQ(monitors[0]["size"], screen);
  EXPECT_EQ(monitors[0]["scaleFactor"], 1.0);
  for (const char* name :
       {"window|primary_monitor", "window|current_monitor", "monitor at 10,10"}) {
    EXPECT_EQ(value(name), monitors[0]) << name;
  }
  // The web view that shows the page names itself.
  std::string shell = value("app|shell_version").get<std::string>();
  // The shell version must be WebKitGTK followed by a three-part version number.
  EXPECT_TRUE(std::regex_match(shell, std::regex(R"(WebKitGTK \d+\.\d+\.\d+)"))) << shell;
  Json theme = value("window|theme");
  EXPECT_TRUE(theme == "light" || theme == "dark") << theme;
  // The test never places the pointer, so only the shape of the answer is checked.
  Json pointer = value("window|cursor_position");
  EXPECT_TRUE(pointer["x"].is_number() && pointer["y"].is_number()) << pointer;
  // The launcher process gets no LP_NUM_THREADS, so its children inherit none. The single web
  // process has "0".
  EXPECT_EQ(own_renderer_threads, std::nullopt);
  EXPECT_EQ(web_renderer_threads, std::vector<std::string>{"0"});
  // Only the "main" window exists, so asking for the title of the label "other" fails with "window
  // not found".
  EXPECT_EQ(results["other label"], (Json{{"error", "window not found"}}));
  EXPECT_EQ(results["create_webview"],
            (Json{{"error", "Command plugin:webview|create_webview not allowed by ACL"}}));
}

}  // namespace
}  // namespace brask
