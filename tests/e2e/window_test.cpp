// The real window under a virtual display: the placeholder page gets the platform information
// and the data folder through the bridge, the shell refuses what the capability list does not
// grant, and a second start's deep link reaches the page as an event.
#include <gtest/gtest.h>

#include <csignal>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace brask {
namespace {

using namespace std::chrono_literals;

auto containing(std::string text) {
  return [text = std::move(text)](const std::string& line) {
    return line.find(text) != std::string::npos;
  };
}

TEST(Window, ShowsThePageAndCarriesCallsRefusalsAndEvents) {
  testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  env["DISPLAY"] = xvfb.display();
  testing::ChildProcess launcher({testing::launcher_binary()}, env);

  auto root = (dir / "home" / ".brask").string();
  auto shown = launcher.wait_for_line(
      containing("[webview:placeholder][INFO] placeholder shows platform Linux X64 "), 90s);
  ASSERT_TRUE(shown) << launcher.err();
  EXPECT_TRUE(shown->ends_with(" and data root " + root)) << *shown;
  EXPECT_TRUE(launcher.wait_for_line(
      containing("placeholder saw the refusal: Command plugin:window|set_size not allowed by ACL"),
      30s));
  ASSERT_TRUE(launcher.wait_for_line(containing("placeholder listens for deep links"), 30s));

  // The window: its title, inner size and place, centred on the 1280 x 1024 screen.
  auto info = testing::run_process(
      {"/usr/bin/xwininfo", "-display", xvfb.display(), "-name", "Brask Launcher"}, {}, "");
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("Width: 840\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Height: 532\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Absolute upper-left X:  220\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Absolute upper-left Y:  246\n"), std::string::npos) << info.out;

  // A picture of the screen with the page on it: kept beside the test for a person to look at.
  // The page paints shortly after its scripts ran: take pictures until one shows it.
  auto shot = std::filesystem::current_path() / "window-test.png";
  int colours = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       colours <= 16 && std::chrono::steady_clock::now() < deadline;) {
    auto taken = testing::run_process(
        {"/usr/bin/import", "-display", xvfb.display(), "-window", "root", shot.string()}, {}, "");
    ASSERT_EQ(taken.exit_code, 0) << taken.err;
    auto counted =
        testing::run_process({"/usr/bin/convert", shot.string(), "-format", "%k", "info:"}, {}, "");
    ASSERT_EQ(counted.exit_code, 0) << counted.err;
    colours = std::stoi(counted.out);
  }
  EXPECT_GT(colours, 16) << "the screen stayed blank";

  constexpr const char* kUrl = "brask-launcher://oauth2/microsoft/callback?code=abc";
  auto second = testing::run_process({testing::launcher_binary(), kUrl}, env, "");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(launcher.wait_for_line(
      containing(std::string("placeholder received deep link ") + kUrl), 30s));

  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.wait(), 0) << launcher.err();
  size_t cleared = 0;
  for (const auto& line : launcher.out_lines())
    cleared += line.ends_with("Temporary files cleared");
  EXPECT_EQ(cleared, 1u);
}

}  // namespace
}  // namespace brask
