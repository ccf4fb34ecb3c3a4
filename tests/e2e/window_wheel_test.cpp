// The wheel and the arrow keys in the real window. The wheel over the settings' open language
// list scrolls the list, not the page behind it, so the last language, out of the list's sight
// when it opens, comes under the pointer and is chosen with a click. The arrows in the language
// list and in the account menu show the entry they reach on every press, and Enter chooses it.
// The pointer, the wheel and the keys come from the X server's test extension, as a mouse's and a
// keyboard's would. This file is compiled on its own: Xlib's macros (None, Status, True...) must
// not reach the other files of the program.
#include <fmt/format.h>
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
  // The colours down `height` pixels of a column from a spot of the window; empty when the
  // screen could not be read.
  std::vector<unsigned long> column(Spot top, int height) {
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), kWindowX + top.x, kWindowY + top.y, 1,
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<unsigned long> pixels;
    for (int i = 0; i < height; ++i) pixels.push_back(XGetPixel(image, 0, i) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }

 private:
  Display* x_;
};

// The program's window on a virtual display of its own, started on a data folder that holds the
// files given (paths below ~/.brask), once the page has answered its first call.
class RealWindow {
 public:
  RealWindow() : config_(dir_ / "home" / ".brask" / "config.toml") {}

  // Whether the window came up; `error()` says why not.
  bool start(const std::vector<std::pair<std::string, std::string>>& files) {
    if (!xvfb_.running()) return false;
    for (const auto& [path, text] : files) {
      auto file = config_.parent_path() / path;
      std::filesystem::create_directories(file.parent_path());
      testing::write_text(file, text);
    }
    auto env = testing::launcher_env(dir_.path());
    env["DISPLAY"] = xvfb_.display();
    // The start-up update check stays on this machine: a port where nothing answers.
    env["BRASK_UPDATE_BASE_URL"] = "https://127.0.0.1:9";
    launcher_.emplace(std::vector<std::string>{testing::launcher_binary()}, env);
    return launcher_
        ->wait_for_line(
            [](const std::string& line) {
              return line.find("First call of the page answered") != std::string::npos;
            },
            90s)
        .has_value();
  }
  std::string error() const { return xvfb_.running() ? launcher_->err() : xvfb_.error(); }
  const std::string& display() const { return xvfb_.display(); }
  // Whether the settings file holds `text`, for `testing::eventually`.
  auto config_holds(std::string text) const {
    return [this, text = std::move(text)] { return testing::read_text(config_).contains(text); };
  }
  std::string config() const { return testing::read_text(config_); }
  // Ends the program as the desktop does at log-out; its exit code.
  int stop() {
    launcher_->signal(SIGTERM);
    return launcher_->wait();
  }

 private:
  testing::Xvfb xvfb_;
  testing::TempDir dir_;
  std::filesystem::path config_;
  std::optional<testing::ChildProcess> launcher_;
};

TEST(WindowWheel, TheWheelOverTheOpenLanguageListScrollsTheListNotThePage) {
  RealWindow window;
  // In Japanese, so that the picture kept beside the test shows the page in another language.
  ASSERT_TRUE(window.start({{"config.toml", "language = \"ja_jp\"\n"}})) << window.error();

  TestInput input(window.display());
  ASSERT_TRUE(input.open());
  auto chosen = window.config_holds("language = \"pl_pl\"");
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
        // On a busy machine the page may take the Escape late: the colours of the closed list
        // are read once it is closed, or the click below would close it again.
        auto is_closed = [&] {
          auto now = input.colour(kListBackground[0]);
          return now && std::ranges::find(kBaseColours, *now) == kBaseColours.end();
        };
        if (!testing::eventually(is_closed, 3s)) return false;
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
            {"/usr/bin/import", "-display", window.display(), "-window", "root", shot.string()}, {},
            "");
        input.click(kListLastRow);
        return testing::eventually(chosen, 3s);
      },
      120s);
  EXPECT_TRUE(done) << "the last language was not chosen: see " << shot;
  EXPECT_EQ(window.stop(), 0) << window.error();
}

// An open drop-down list as the test reads it: a column of its own background right of every
// entry's text, from its first entry's top to its last one's bottom, where a highlighted entry
// shows as a band of another colour.
struct ListColumn {
  const char* name;
  const char* file;  // the pictures' name
  Spot opener;       // what opens the list when clicked
  Spot top;
  int height;
};
constexpr ListColumn kLanguageList{
    "the language list", "languages", kLanguageValue, {792, 140}, 230};
constexpr Spot kAccountMenuButton{110, 504};
constexpr ListColumn kAccountMenu{
    "the account menu", "accounts", kAccountMenuButton, {262, 388}, 88};
// Away from every list, where the pointer lights nothing the columns cross.
constexpr Spot kPointerAside{420, 60};

// The rows of `now` that differ from `closed`: where the highlight lies, as the middle of those
// rows and how many they are.
struct Band {
  double middle = 0;
  int rows = 0;
};
Band band_between(const std::vector<unsigned long>& now, const std::vector<unsigned long>& base) {
  Band band;
  for (size_t i = 0; i < now.size() && i < base.size(); ++i) {
    if (now[i] == base[i]) continue;
    band.middle += static_cast<double>(i);
    ++band.rows;
  }
  if (band.rows > 0) band.middle /= band.rows;
  return band;
}

// The column once it has stood still for a moment (the list's opening animates its height).
std::vector<unsigned long> settled_column(TestInput& input, const ListColumn& list) {
  std::vector<unsigned long> last;
  auto changed_at = std::chrono::steady_clock::now();
  testing::eventually(
      [&] {
        auto now = input.column(list.top, list.height);
        auto at = std::chrono::steady_clock::now();
        if (now != last) changed_at = at;
        last = std::move(now);
        return at - changed_at > 300ms;
      },
      5s);
  return last;
}

// Opens the list with a click, then presses each key of `keys` (Down or Up) in turn: after every
// press a band of highlight must stand in the list, one entry further in the key's direction
// than after the press before (the first press puts it on the chosen entry). What went wrong, or
// empty; a picture of the screen at each press is kept beside the test.
std::string arrows_show_the_entry(TestInput& input, const std::string& display,
                                  const ListColumn& list, const std::vector<KeySym>& keys) {
  input.key(XK_Escape);
  input.click(list.opener);
  input.move(kPointerAside);
  auto base = settled_column(input, list);
  if (base.empty()) return "the screen could not be read";
  std::optional<double> before;
  for (size_t press = 0; press < keys.size(); ++press) {
    input.key(keys[press]);
    Band band;
    bool moved = testing::eventually(
        [&] {
          band = band_between(settled_column(input, list), base);
          // A band at least half an entry high (the entries are about 30 pixels).
          if (band.rows < 15) return false;
          if (!before) return true;
          return keys[press] == XK_Down ? band.middle > *before + 15 : band.middle < *before - 15;
        },
        5s);
    auto shot =
        std::filesystem::current_path() / fmt::format("window-{}-{}.png", list.file, press + 1);
    testing::run_process({"/usr/bin/import", "-display", display, "-window", "root", shot.string()},
                         {}, "");
    if (!moved) {
      return fmt::format("{}: after press {} the highlight is {} (see {})", list.name, press + 1,
                         band.rows == 0 ? "not shown" : "not one entry on", shot.string());
    }
    before = band.middle;
  }
  return {};
}

TEST(WindowArrows, TheArrowsShowTheEntryTheyReachOnEveryPressAndEnterChoosesIt) {
  RealWindow window;
  // Three accounts, the first one current: the menu's highlight passes over the current entry,
  // which has a colour of its own.
  ASSERT_TRUE(window.start(
      {{"accounts/offline.json",
        R"([{"name":"Steve","uuid":"5627dd98-e6be-3c21-b8a8-e92344183641","skin":null},)"
        R"({"name":"Alex","uuid":"36532b5e-c442-3dbb-a24c-c7e55d0f979a","skin":null},)"
        R"({"name":"Noor","uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5","skin":null}])"},
       {"config.toml",
        "language = \"en_us\"\n\n[current_account]\ntype = \"Offline\"\n\n"
        "[current_account.data]\nname = \"Steve\"\n"
        "uuid = \"5627dd98-e6be-3c21-b8a8-e92344183641\"\n"}}))
      << window.error();
  TestInput input(window.display());
  ASSERT_TRUE(input.open());

  // The account menu on the game page: Steve (the current one), Alex, Steve, Alex, Noor, Alex;
  // Enter makes Alex current.
  std::string fault;
  bool shown = testing::eventually(
      [&] {
        fault = arrows_show_the_entry(input, window.display(), kAccountMenu,
                                      {XK_Down, XK_Down, XK_Up, XK_Down, XK_Down, XK_Up});
        return fault.empty();
      },
      120s);
  EXPECT_TRUE(shown) << fault;
  input.key(XK_Return);
  EXPECT_TRUE(testing::eventually(window.config_holds("name = \"Alex\""), 5s)) << window.config();

  // The language list in the settings: from English down to the sixth language and up again to
  // the fourth, which Enter chooses (日本語).
  input.key(XK_Escape);
  input.click(kSettingsButton);
  shown = testing::eventually(
      [&] {
        fault = arrows_show_the_entry(
            input, window.display(), kLanguageList,
            {XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Up, XK_Up});
        return fault.empty();
      },
      60s);
  EXPECT_TRUE(shown) << fault;
  input.key(XK_Return);
  EXPECT_TRUE(testing::eventually(window.config_holds("language = \"ja_jp\""), 5s))
      << window.config();
  EXPECT_EQ(window.stop(), 0) << window.error();
}

}  // namespace
}  // namespace brask
