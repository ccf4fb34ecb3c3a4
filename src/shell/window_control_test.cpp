/*
 * Drives the window and webview plugins through the command harness against a fake window. It
 * checks the JSON shapes of the getters, that setters reach the window only once their arguments
 * read, and that a foreign label, a missing pointer or a destroyed window answer errors. The
 * fixture hands the plugins a weak pointer to a shared fake, so resetting the test's shared
 * pointer is what makes the window gone.
 */
#include "shell/window_control.hpp"

#include <gtest/gtest.h>

#include "support/command_harness.hpp"

namespace brask::shell {
namespace {

// A window whose answers are set by the test and whose operations are written down.
struct FakeWindow : WindowControl {
  // What label() returns; a "label" argument must equal it, so "main" passes and "other" is not
  // found.
  std::string name = "main";
  // Each operation method appends one word here, in call order; the setter test compares the whole
  // list, so an operation that runs when it should not shows up as an extra word.
  std::vector<std::string> done;
  bool focused = true;
  // A test resets this to make cursor_position answer none.
  std::optional<PhysicalPosition> pointer = PhysicalPosition{5, 6};

  const std::string& label() const override { return name; }
  std::string title() override { return "Brask Launcher"; }
  double scale_factor() override { return 2; }
  PhysicalSize inner_size() override { return {1680, 1064}; }
  PhysicalSize outer_size() override { return {1700, 1100}; }
  PhysicalPosition inner_position() override { return {440, 492}; }
  PhysicalPosition outer_position() override { return {430, 456}; }
  PhysicalSize webview_size() override { return {1680, 1064}; }
  PhysicalPosition webview_position() override { return {0, 0}; }
  std::vector<Monitor> monitors() override { return {screen(), side()}; }
  std::optional<Monitor> primary_monitor() override { return screen(); }
  // No current monitor, so current_monitor answers null.
  std::optional<Monitor> current_monitor() override { return std::nullopt; }
  // Splits at the side monitor's left edge: x 3000 falls on side, x 0 to 2559 on screen, and
  // negatives on none, which is how the point cases tell the monitors apart.
  std::optional<Monitor> monitor_at(PhysicalPosition point) override {
    if (point.x >= 2560) return side();
    if (point.x >= 0) return screen();
    return std::nullopt;
  }
  std::optional<PhysicalPosition> cursor_position() override { return pointer; }
  std::optional<std::string> theme() override { return "dark"; }
  // Only Focused follows the field; Resizable is always true and every other flag false, so
  // is_maximized and is_always_on_top answer false.
  bool is(WindowFlag flag) override {
    return flag == WindowFlag::Focused ? focused : flag == WindowFlag::Resizable;
  }
  void minimize() override { done.push_back("minimize"); }
  void maximize() override { done.push_back("maximize"); }
  void unmaximize() override { done.push_back("unmaximize"); }
  void toggle_maximize() override { done.push_back("toggle"); }
  void set_fullscreen(bool on) override { done.push_back(on ? "fullscreen" : "windowed"); }
  void close() override { done.push_back("close"); }
  // Always fails, so the test can check that start_dragging's error text passes through as the
  // command's error.
  std::expected<void, std::string> start_dragging() override {
    return std::unexpected(std::string("no pointer press to drag the window with"));
  }

  // Fields in Monitor's order: name, size, position, work size, work position, scale. The work
  // area starts 40 pixels down and is 40 shorter, so it differs visibly from the full size in the
  // JSON.
  static Monitor screen() { return {"DP-1", {2560, 1440}, {0, 0}, {2560, 1400}, {0, 40}, 2}; }
  static Monitor side() {
    return {std::nullopt, {1920, 1080}, {2560, 0}, {1920, 1080}, {2560, 0}, 1};
  }
};

class WindowCommands : public ::testing::Test {
 protected:
  // Grants every command of both plugins: fresh plugin instances are built only to read their
  // command names, giving keys such as "plugin:window|title".
  void SetUp() override {
    app_.register_core_plugin(make_window_plugin(window_));
    app_.register_core_plugin(make_webview_plugin(window_));
    std::set<std::string> keys;
    for (const auto& plugin : {make_window_plugin(window_), make_webview_plugin(window_)}) {
      for (const auto& command : plugin.commands) {
        keys.insert("plugin:" + plugin.name + "|" + command.name);
      }
    }
    app_.set_capabilities(keys);
  }

  // Declared before app_, so it exists when SetUp hands it to the plugins; they get only a weak
  // reference, so window_.reset() destroys the fake.
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  App app_;
  // Built on app_, which must be declared above it to be constructed first.
  testing::CommandHarness harness_{app_};
};

TEST_F(WindowCommands, GettersAnswerInTheShapesThePageReads) {
  // Scale factors are expected as doubles (2.0), while sizes and positions stay integers.
  const Json screen = Json::parse(R"({"name": "DP-1", "size": {"width": 2560, "height": 1440},
      "position": {"x": 0, "y": 0}, "workArea": {"position": {"x": 0, "y": 40},
      "size": {"width": 2560, "height": 1400}}, "scaleFactor": 2.0})");
  const Json side = Json::parse(R"({"name": null, "size": {"width": 1920, "height": 1080},
      "position": {"x": 2560, "y": 0}, "workArea": {"position": {"x": 2560, "y": 0},
      "size": {"width": 1920, "height": 1080}}, "scaleFactor": 1.0})");
  struct Case {
    std::string command;
    Json args;
    Json expected;
  } cases[] = {
      {"window|title", Json::object(), "Brask Launcher"},
      {"window|get_all_windows", Json::object(), {"main"}},
      {"window|scale_factor", Json::object(), 2.0},
      {"window|inner_size", Json::object(), {{"width", 1680}, {"height", 1064}}},
      {"window|outer_size", Json::object(), {{"width", 1700}, {"height", 1100}}},
      {"window|inner_position", Json::object(), {{"x", 440}, {"y", 492}}},
      {"window|outer_position", Json::object(), {{"x", 430}, {"y", 456}}},
      {"window|available_monitors", Json::object(), {screen, side}},
      {"window|primary_monitor", Json::object(), screen},
      {"window|current_monitor", Json::object(), nullptr},
      {"window|monitor_from_point", {{"x", 3000.5}, {"y", 10}}, side},
      {"window|monitor_from_point", {{"x", -1}, {"y", 10}}, nullptr},
      // Past any integer: held to the edge of what a display can have, never converted as is.
      {"window|monitor_from_point", {{"x", 1e308}, {"y", -1e308}}, side},
      {"window|monitor_from_point", {{"x", -1e308}, {"y", 1e300}}, nullptr},
      {"window|cursor_position", Json::object(), {{"x", 5}, {"y", 6}}},
      {"window|theme", Json::object(), "dark"},
      {"window|is_focused", Json::object(), true},
      {"window|is_resizable", Json::object(), true},
      {"window|is_maximized", Json::object(), false},
      {"window|is_always_on_top", {{"label", "main"}}, false},
      {"webview|get_all_webviews", Json::object(), {{{"windowLabel", "main"}, {"label", "main"}}}},
      {"webview|webview_size", Json::object(), {{"width", 1680}, {"height", 1064}}},
      {"webview|webview_position", Json::object(), {{"x", 0}, {"y", 0}}},
  };
  // The streamed command and arguments name the failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(harness_.call("plugin:" + c.command, c.args), Answer(c.expected))
        << c.command << " " << c.args;
  }
}

TEST_F(WindowCommands, SettersActOnTheWindowAfterTheirArgumentsAreRead) {
  // Each argument-free setter maps to one operation; internal_toggle_maximize records "toggle".
  for (const char* command :
       {"minimize", "maximize", "unmaximize", "internal_toggle_maximize", "close"}) {
    EXPECT_EQ(harness_.call(std::string("plugin:window|") + command), Answer(Json())) << command;
  }
  EXPECT_EQ(harness_.call("plugin:window|set_fullscreen", {{"value", true}}), Answer(Json()));
  // Simple fullscreen goes through set_fullscreen, so false records "windowed".
  EXPECT_EQ(harness_.call("plugin:window|set_simple_fullscreen", {{"value", false}}),
            Answer(Json()));
  // A string value and a missing value are both refused, and neither records anything: the list
  // below holds exactly seven words.
  EXPECT_FALSE(harness_.call("plugin:window|set_fullscreen", {{"value", "yes"}}));
  EXPECT_FALSE(harness_.call("plugin:window|set_simple_fullscreen"));
  EXPECT_EQ(window_->done, (std::vector<std::string>{"minimize", "maximize", "unmaximize", "toggle",
                                                     "close", "fullscreen", "windowed"}));
  EXPECT_EQ(harness_.call("plugin:window|start_dragging"),
            Answer(std::unexpected(Json("no pointer press to drag the window with"))));
}

TEST_F(WindowCommands, AnotherLabelOrAGoneWindowIsNotFound) {
  const Answer not_found = std::unexpected(Json("window not found"));
  // A foreign label is refused before any action, so done stays empty even after close.
  EXPECT_EQ(harness_.call("plugin:window|title", {{"label", "other"}}), not_found);
  EXPECT_EQ(harness_.call("plugin:window|close", {{"label", "other"}}), not_found);
  EXPECT_EQ(harness_.call("plugin:webview|webview_size", {{"label", "other"}}), not_found);
  EXPECT_TRUE(window_->done.empty());
  // A pointer the display does not have is an error, not a place.
  window_->pointer.reset();
  EXPECT_EQ(harness_.call("plugin:window|cursor_position"),
            Answer(std::unexpected(Json("no pointer on this display"))));
  // Drops the only shared owner; the plugins' weak pointers expire and every command, window or
  // webview alike, is not found.
  window_.reset();
  EXPECT_EQ(harness_.call("plugin:window|is_focused"), not_found);
  EXPECT_EQ(harness_.call("plugin:webview|get_all_webviews"), not_found);
}

}  // namespace
}  // namespace brask::shell
