// The wheel in the real window: over the settings' open language list it scrolls the list, not
// the page behind it, so the last language, out of the list's sight when it opens, comes under
// the pointer and is chosen with a click. The pointer, the wheel and the keys come from the X
// server's test extension, as a mouse's and a keyboard's would. This file is compiled on its
// own: Xlib's macros (None, Status, True...) must not reach the other files of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

// Last: Xlib's "None" would otherwise stand in GoogleTest's own names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace brask {
namespace {

using namespace std::chrono_literals;

// The window stands centred on the virtual screen at its size of 840 x 532; the places below are
// where the page puts what the test touches, in the window's own pixels.
constexpr int kWindowX = 220;
constexpr int kWindowY = 246;
struct Spot {
  int x;
  int y;
};
constexpr Spot kSettingsButton{28, 21};
constexpr Spot kLanguageValue{700, 114};
constexpr Spot kInsideList{700, 200};
// The list's last row once the list has been scrolled to its end (its box ends at 375).
constexpr Spot kListLastRow{700, 358};
// Two spots of the open list's own background, right of every name.
constexpr std::array kListBackground{Spot{792, 300}, Spot{792, 366}};
// The list's background (the palette's base) in the light and the dark palette.
constexpr std::array<unsigned long, 2> kBaseColours{0xEFF1F5, 0x1E1E2E};

class TestInput {
 public:
  explicit TestInput(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
  ~TestInput() {
    if (x_) XCloseDisplay(x_);
  }
  TestInput(const TestInput&) = delete;
  TestInput& operator=(const TestInput&) = delete;

  bool open() const { return x_ != nullptr; }
  void move(Spot at) {
    XTestFakeMotionEvent(x_, -1, kWindowX + at.x, kWindowY + at.y, CurrentTime);
    XFlush(x_);
  }
  // Button 1 is the left one; 5 is the wheel turned one step towards the user.
  void press(unsigned button) {
    XTestFakeButtonEvent(x_, button, True, CurrentTime);
    XTestFakeButtonEvent(x_, button, False, CurrentTime);
    XFlush(x_);
  }
  void click(Spot at) {
    move(at);
    press(1);
  }
  void key(KeySym symbol) {
    KeyCode code = XKeysymToKeycode(x_, symbol);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XFlush(x_);
  }
  // The colours on the screen along `width` pixels of a row from a spot of the window, each as
  // 0xRRGGBB; empty when the screen could not be read.
  std::vector<unsigned long> colours(Spot at, int width) {
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), kWindowX + at.x, kWindowY + at.y,
                              static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<unsigned long> row;
    for (int i = 0; i < width; ++i) row.push_back(XGetPixel(image, i, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return row;
  }
  std::optional<unsigned long> colour(Spot at) {
    auto row = colours(at, 1);
    if (row.empty()) return std::nullopt;
    return row.front();
  }

 private:
  Display* x_;
};

TEST(WindowWheel, TheWheelOverTheOpenLanguageListScrollsTheListNotThePage) {
  testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  env["DISPLAY"] = xvfb.display();
  // The start-up update check stays on this machine: a port where nothing answers.
  env["BRASK_UPDATE_BASE_URL"] = "https://127.0.0.1:9";
  // In Japanese, so that the picture kept beside the test shows the page in another language.
  auto config = dir / "home" / ".brask" / "config.toml";
  std::filesystem::create_directories(config.parent_path());
  testing::write_text(config, "language = \"ja_jp\"\n");
  testing::ChildProcess launcher({testing::launcher_binary()}, env);
  ASSERT_TRUE(launcher.wait_for_line(
      [](const std::string& line) {
        return line.find("First call of the page answered") != std::string::npos;
      },
      90s))
      << launcher.err();

  TestInput input(xvfb.display());
  ASSERT_TRUE(input.open());
  auto chosen = [&] { return testing::read_text(config).contains("language = \"pl_pl\""); };
  auto list_open = [&](const std::array<std::optional<unsigned long>, 2>& closed) {
    bool changed = false;
    for (size_t i = 0; i < kListBackground.size(); ++i) {
      auto now = input.colour(kListBackground[i]);
      if (!now || std::ranges::find(kBaseColours, *now) == kBaseColours.end()) return false;
      changed = changed || now != closed[i];
    }
    return changed;
  };
  auto shot = std::filesystem::current_path() / "window-language-list.png";
  // The page may still be starting when the first attempt begins; each attempt starts from the
  // settings with the list closed.
  bool done = testing::eventually(
      [&] {
        input.key(XK_Escape);
        input.click(kSettingsButton);
        std::array<std::optional<unsigned long>, 2> closed{input.colour(kListBackground[0]),
                                                           input.colour(kListBackground[1])};
        input.click(kLanguageValue);
        if (!testing::eventually([&] { return list_open(closed); }, 3s)) return false;
        input.move(kInsideList);
        for (int step = 0; step < 10; ++step) input.press(5);
        // The rows stand at the list's end once its last row has not changed for a moment.
        std::vector<unsigned long> last;
        auto changed_at = std::chrono::steady_clock::now();
        testing::eventually(
            [&] {
              auto now = input.colours({610, kListLastRow.y}, 80);
              auto at = std::chrono::steady_clock::now();
              if (now != last) changed_at = at;
              last = std::move(now);
              return at - changed_at > 200ms;
            },
            3s);
        testing::run_process(
            {"/usr/bin/import", "-display", xvfb.display(), "-window", "root", shot.string()}, {},
            "");
        input.click(kListLastRow);
        return testing::eventually(chosen, 3s);
      },
      120s);
  EXPECT_TRUE(done) << "the last language was not chosen: see " << shot;

  launcher.signal(SIGTERM);
  EXPECT_EQ(launcher.wait(), 0) << launcher.err();
}

}  // namespace
}  // namespace brask
