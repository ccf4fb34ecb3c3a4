/*
 * Drives the app, event and deep-link core commands through a command harness against one App, and
 * checks both their answers and what reaches the listeners. The fixture registers the three
 * services and grants each command they define as a capability key of the form
 * "plugin:<name>|<command>". It also attaches a recording outlet that keeps every emitted event as
 * a name and payload pair. Each test then calls commands by their full key and compares the
 * answers, or the outlet's record, with what it expects.
 */
#include "shell/services.hpp"

#include <gtest/gtest.h>

#include "shell/deep_link.hpp"
#include "support/command_harness.hpp"

namespace brask::shell {
namespace {

class ShellServices : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.register_plugin(make_deep_link_service());
    app_.register_core_plugin(make_event_service());
    // This identity is what AppTellsItsIdentity reads back through the name, identifier and
    // version commands.
    app_.register_core_plugin(
        make_app_service({"Brask Launcher", "app.tarvex.launcher", "0.1.0-alpha.2", {}}));
    // The keys come from fresh copies of each service, and only their command names are read, so
    // an app service with an empty identity serves here.
    std::set<std::string> keys;
    for (const auto& plugin :
         {make_deep_link_service(), make_event_service(), make_app_service({})}) {
      for (const auto& command : plugin.commands) {
        keys.insert("plugin:" + plugin.name + "|" + command.name);
      }
    }
    app_.set_capabilities(keys);
    app_.attach_outlet(events_);
  }
  // Detaches the outlet that SetUp attached.
  void TearDown() override { app_.detach_outlet(events_); }

  std::shared_ptr<testing::RecordingOutlet> events_ = std::make_shared<testing::RecordingOutlet>();
  App app_;
  // Declared after app_, so the harness is built from an App that is already constructed.
  testing::CommandHarness harness_{app_};
};

TEST_F(ShellServices, AppTellsItsIdentity) {
  // Before any web view shell is managed, bundle_type answers null, supports_multiple_windows
  // answers false and shell_version answers "none".
  struct Case {
    std::string command;
    Json expected;
  } cases[] = {
      {"name", "Brask Launcher"},           {"identifier", "app.tarvex.launcher"},
      {"version", "0.1.0-alpha.2"},         {"bundle_type", nullptr},
      {"supports_multiple_windows", false}, {"shell_version", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(harness_.call("plugin:app|" + c.command), Answer(c.expected)) << c.command;
  }
  // The window names its web view while it runs.
  app_.manage(std::make_shared<WebViewShell>(WebViewShell{"WebKitGTK 2.46.5"}));
  // Once a WebViewShell is managed, shell_version answers its string in place of "none".
  EXPECT_EQ(harness_.call("plugin:app|shell_version"), Answer(Json("WebKitGTK 2.46.5")));
}

// The page's own events reach every listener the way the shell's do; a target that is not the
// one window reaches nobody, and a target that cannot be read refuses the call before anything
// is sent.
TEST_F(ShellServices, EmitReachesTheListenersAndEmitToOnlyTheOneWindow) {
  EXPECT_EQ(harness_.call("plugin:event|emit", {{"event", "theme-changed"}, {"payload", {1, 2}}}),
            Answer(Json()));
  // An emit without a payload still reaches the listeners, with a null payload, as the second
  // entry of `expected` shows.
  EXPECT_EQ(harness_.call("plugin:event|emit", {{"event", "no-payload"}}), Answer(Json()));
  struct Case {
    Json target;
    bool reaches;
  } cases[] = {
      {"main", true},
      {"other", false},
      {{{"kind", "Any"}}, true},
      {{{"kind", "AnyLabel"}, {"label", "main"}}, true},
      {{{"kind", "Window"}, {"label", "main"}}, true},
      {{{"kind", "Webview"}, {"label", "main"}}, true},
      {{{"kind", "WebviewWindow"}, {"label", "main"}}, true},
      {{{"kind", "Window"}, {"label", "settings"}}, false},
      {{{"kind", "App"}}, false},
  };
  // The outlet's record must be exactly this list: the two emits above, then each emit_to whose
  // target reaches the window.
  std::vector<std::pair<std::string, Json>> expected = {{"theme-changed", {1, 2}},
                                                        {"no-payload", nullptr}};
  // Each emit_to gets its own event name, "to-0" to "to-8", so the record shows which targets
  // reached. For example, the "other" case is "to-1" and must be missing.
  int n = 0;
  for (const Case& c : cases) {
    std::string event = "to-" + std::to_string(n++);
    // emit_to answers null even when its target reaches nobody.
    EXPECT_EQ(harness_.call("plugin:event|emit_to",
                            {{"target", c.target}, {"event", event}, {"payload", "p"}}),
              Answer(Json()))
        << c.target;
    if (c.reaches) expected.emplace_back(event, "p");
  }
  // Four targets that cannot be read: an unknown kind, a Window without a label, a number, and an
  // object with no kind.
  for (const Json& target :
       {Json{{"kind", "Everywhere"}}, Json{{"kind", "Window"}}, Json(7), Json{{"label", "main"}}}) {
    auto refused = harness_.call("plugin:event|emit_to",
                                 {{"target", target}, {"event", "never"}, {"payload", 1}});
    ASSERT_FALSE(refused) << target;
    EXPECT_TRUE(refused.error().get<std::string>().starts_with(
        "invalid args `target` for command `emit_to`"))
        << refused.error();
  }
  // This and the refused emit_to calls must add nothing to the record, so neither "never" nor "bad
  // name!" may appear.
  EXPECT_FALSE(harness_.call("plugin:event|emit", {{"event", "bad name!"}}));
  EXPECT_EQ(events_->events(), expected);
}

// Listeners keep their event's name: a long name is refused by every command that takes one,
// and a name at the cap still serves.
TEST_F(ShellServices, EventNamesHaveALengthCap) {
  // By the expected error text below, the cap is 256 bytes, so too_long is 257 bytes.
  const std::string at_cap(kMaxEventName, 'e');
  const std::string too_long = at_cap + "e";
  const std::pair<std::string, Json> commands[] = {
      {"emit", Json{{"payload", 1}}},
      {"emit_to", Json{{"target", "main"}, {"payload", 1}}},
      {"listen", Json{{"target", {{"kind", "Any"}}}, {"handler", 1}}},
      {"unlisten", Json{{"eventId", 1}}},
  };
  // Each command is first called with the name one byte too long, then with the name exactly at
  // the cap.
  for (const auto& [command, args] : commands) {
    Json refused_args = args;
    refused_args["event"] = too_long;
    auto refused = harness_.call("plugin:event|" + command, refused_args);
    ASSERT_FALSE(refused) << command;
    EXPECT_EQ(refused.error(), "invalid args `event` for command `" + command +
                                   "`: the event name is 257 bytes; an event name has at most "
                                   "256 bytes")
        << command;
    Json kept_args = args;
    kept_args["event"] = at_cap;
    // listen and unlisten succeed as well, but only emit and emit_to add entries to the record.
    EXPECT_TRUE(harness_.call("plugin:event|" + command, kept_args)) << command;
  }
  // The two emits of the name at the cap reached the listeners; the refused ones did not.
  EXPECT_EQ(events_->events(),
            (std::vector<std::pair<std::string, Json>>{{at_cap, 1}, {at_cap, 1}}));
}

TEST_F(ShellServices, CurrentDeepLinkIsNullUntilTheLauncherIsOpenedWithOne) {
  // Answers null while no DeepLinks is managed.
  EXPECT_EQ(harness_.call("plugin:deep-link|get_current"), Answer(Json()));
  auto links =
      std::make_shared<DeepLinks>("Brask Launcher", std::vector<std::string>{"brask-launcher"},
                                  DeepLinks::Places{"/bin/l", "/nonexistent", "/nonexistent"});
  app_.manage(links);
  // Still null once DeepLinks is managed but before it has seen any command line.
  EXPECT_EQ(harness_.call("plugin:deep-link|get_current"), Answer(Json()));
  // The arguments are the program path, a flag and the link; get_current then answers an array
  // holding the link.
  links->handle_cli_arguments(app_, {"/bin/l", "--headless", "brask-launcher://a?b=1"});
  EXPECT_EQ(harness_.call("plugin:deep-link|get_current"),
            Answer(Json({"brask-launcher://a?b=1"})));
}

}  // namespace
}  // namespace brask::shell
