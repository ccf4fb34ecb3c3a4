// The real window under a virtual display: the built interface starts through the bridge (its
// first call is answered), paints its title bar and page, and a second start hands over to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace brask {
namespace {

using namespace std::chrono_literals;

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

  ASSERT_TRUE(launcher.wait_for_line(
      containing("First call of the page answered: plugin:instance|cmd_list_instances"), 90s))
      << launcher.err();

  // The window: its title, inner size and place, centred on the 1280 x 1024 screen.
  auto info = testing::run_process(
      {"/usr/bin/xwininfo", "-display", xvfb.display(), "-name", "Brask Launcher"}, {}, "");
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
  auto colours_in = [&](const char* area) {
    return testing::run_process({"/usr/bin/convert", shot.string(), "-crop", area, "txt:-"}, {}, "")
        .out;
  };
  auto shows_the_interface = [&] {
    auto taken = testing::run_process(
        {"/usr/bin/import", "-display", xvfb.display(), "-window", "root", shot.string()}, {}, "");
    if (taken.exit_code != 0) return false;
    auto title_bar = colours_in("840x44+220+246");
    return std::ranges::all_of(std::array{"#FEBC2E", "#61C554", "#FF5F57"},
                               [&](const char* c) { return title_bar.contains(c); }) &&
           std::ranges::any_of(std::array{"#4C4F69", "#CDD6F4"}, [&](const char* c) {
             return colours_in("840x488+220+290").contains(c);
           });
  };
  EXPECT_TRUE(testing::eventually(shows_the_interface, 90s)) << "the window shows no interface";

  constexpr const char* kUrl = "brask-launcher://oauth2/microsoft/callback?code=abc";
  auto second = testing::run_process({testing::launcher_binary(), kUrl}, env, "");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out.find("Brask Launcher is starting up"), std::string::npos) << second.out;

  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.wait(), 0) << launcher.err();
  size_t cleared = 0;
  for (const auto& line : launcher.out_lines())
    cleared += line.ends_with("Temporary files cleared");
  EXPECT_EQ(cleared, 1u);
}

}  // namespace
}  // namespace brask
