/*
 * Exercises the launcher's start-up functions against temporary folders, a bare shell app and the
 * page's own source files. File contents, inodes and captured log records show what the profile
 * writing and temp clearing did. The plugin order, the context and the capability list are
 * compared with fixed expectations. Two tests tie the registered commands to `capability_list` and
 * `not_for_the_page`, and to every command name quoted in the page's .ts, .vue and .js files. The
 * rest cover the display and XDG lookups, the single-instance handover, and `open_path` with a
 * recording script standing in for the desktop's handler.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "app/capabilities.hpp"
#include "app/context.hpp"
#include "shell/opener.hpp"
#include "shell/recorded_window.hpp"
#include "shell/services.hpp"
#include "support/command_harness.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::app {
namespace {

TEST(Startup, LauncherProfileIsExactlyTheFixedBytes) {
  testing::TempDir dir;
  // Pinning the size catches a stray edit to the literal: with LF-only line ends its 8 lines would
  // give 129 bytes instead of 137.
  EXPECT_EQ(kLauncherProfile.size(), 137u);
  // A longer foreign file shows the profile replaces it whole; an untruncated write over it would
  // leave the old tail past byte 137.
  testing::write_text(dir / "launcher_profiles.json",
                      "{\"other\": true, \"much\": \"longer text\"}");
  // Capture starts after the seeding, so only `write_launcher_profile` is heard; a successful
  // write is expected to log nothing at all.
  testing::LogCapture logs;
  write_launcher_profile(dir.path());
  EXPECT_EQ(testing::read_text(dir / "launcher_profiles.json"), kLauncherProfile);
  // The inode taken after the first write tells whether the second call replaced the file, even if
  // the bytes stayed the same.
  auto written = testing::inode(dir / "launcher_profiles.json");
  // Already as it should be: left alone, so a full or read-only data folder has nothing to write.
  write_launcher_profile(dir.path());
  EXPECT_EQ(testing::read_text(dir / "launcher_profiles.json"), kLauncherProfile);
  EXPECT_EQ(testing::inode(dir / "launcher_profiles.json"), written);
  EXPECT_TRUE(logs.records().empty());
}

TEST(Startup, UnwritableProfileLogsOneErrorAndGoesOn) {
  testing::TempDir dir;
  // A non-empty directory sitting at the profile's name makes the write fail, which reaches the
  // error path.
  std::filesystem::create_directories(dir / "launcher_profiles.json" / "inner");
  testing::LogCapture logs;
  write_launcher_profile(dir.path());
  EXPECT_EQ(logs.count(log::Level::Error, "folder",
                       "Unable to override launcher_profile.json, forge may not install properly"),
            1u);
  // One record in total: the failure is reported once, as an error, and nothing else is logged.
  EXPECT_EQ(logs.records().size(), 1u);
}

TEST(Startup, ClearTempFolderLogsOnceThenNothing) {
  testing::TempDir dir;
  auto temp = dir / "brask-launcher-x";
  // A nested file shows the clearing removes the folder's whole tree, not only an empty folder.
  testing::write_text(temp / "scratch" / "file", "data");
  testing::LogCapture logs;
  clear_temp_folder(temp);
  // The second call finds the folder already gone; it must neither fail nor log again, so the
  // count stays at 1.
  clear_temp_folder(temp);
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(logs.count(log::Level::Info, "brask_launcher", "Temporary files cleared"), 1u);
  EXPECT_EQ(logs.records().size(), 1u);
}

TEST(Startup, PluginsRegisterInTheLaunchersOrder) {
  shell::App app;
  register_plugins(app);
  std::vector<std::string> names;
  for (const auto& p : app.plugins()) names.push_back(p.name);
  // The comparison is exact and ordered: 24 names, the shell's own services first, then the
  // components.
  EXPECT_EQ(names, (std::vector<std::string>{"dialog",       "deep-link",
                                             "opener",       "clipboard-manager",
                                             "log",          "single-instance",
                                             "config",       "account",
                                             "download",     "beat",
                                             "instance",     "multiplayer",
                                             "install",      "launch",
                                             "folder",       "modrinth",
                                             "music",        "platform",
                                             "content",      "curseforge",
                                             "java-runtime", "statistics",
                                             "update",       "updater"}));
}

TEST(Startup, ContextDescribesTheLauncher) {
  auto c = generate_context();
  EXPECT_EQ(c.identifier, "app.tarvex.launcher");
  EXPECT_EQ(c.version, "0.1.0-alpha.2");
  EXPECT_EQ(c.package_name, "brask-launcher");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Brask Launcher");
  EXPECT_EQ(c.window.width, 840);
  EXPECT_EQ(c.window.height, 532);
  EXPECT_EQ(c.window.url, "index.html");
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"brask-launcher"});
  // Only the public key's length, 152 characters, is checked; its content is not looked at.
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  // The placeholders stay in the endpoint text as written; only the endpoint's scheme and tail are
  // checked.
  EXPECT_TRUE(
      c.updater.endpoints[0].ends_with("/v1/stable/{{target}}/{{arch}}/{{current_version}}"));
  EXPECT_NE(c.content_security_policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  for (auto directive : {"object-src 'none'", "base-uri 'self'", "form-action 'none'",
                         "media-src 'self' asset: http://asset.localhost"}) {
    EXPECT_NE(c.content_security_policy.find(directive), std::string::npos) << directive;
  }
  ASSERT_FALSE(c.assets.empty());
  EXPECT_EQ(c.assets.front().path.front(), '/');
}

TEST(Startup, CapabilitiesGrantTheComponentsAndTheShellCommandsOfThisDesktop) {
  auto caps = capability_list();
  std::vector<std::string> shell;
  for (const auto& key : caps) {
    for (auto p : {"app|", "event|", "window|", "webview|", "dialog|", "opener|",
                   "clipboard-manager|", "deep-link|", "log|"}) {
      // `substr(7)` drops the 7 characters of "plugin:", so "plugin:app|name" is kept as
      // "app|name".
      if (key.starts_with(std::string("plugin:") + p)) shell.push_back(key.substr(7));
    }
  }
  // Every key outside the nine shell prefixes counts as a component command; there must be 115 of
  // them.
  EXPECT_EQ(caps.size() - shell.size(), 115u);
  // The expected list is in sorted order, the order in which the keys come out of
  // `capability_list`, since each key is pushed as it is met.
  EXPECT_EQ(shell, (std::vector<std::string>{"app|bundle_type",
                                             "app|identifier",
                                             "app|name",
                                             "app|shell_version",
                                             "app|supports_multiple_windows",
                                             "app|version",
                                             "clipboard-manager|write_text",
                                             "deep-link|get_current",
                                             "dialog|message",
                                             "dialog|open",
                                             "dialog|save",
                                             "event|emit",
                                             "event|emit_to",
                                             "event|listen",
                                             "event|unlisten",
                                             "log|log",
                                             "opener|open_path",
                                             "opener|open_url",
                                             "opener|reveal_item_in_dir",
                                             "webview|get_all_webviews",
                                             "webview|webview_position",
                                             "webview|webview_size",
                                             "window|available_monitors",
                                             "window|close",
                                             "window|current_monitor",
                                             "window|cursor_position",
                                             "window|get_all_windows",
                                             "window|inner_position",
                                             "window|inner_size",
                                             "window|internal_toggle_maximize",
                                             "window|is_always_on_top",
                                             "window|is_closable",
                                             "window|is_decorated",
                                             "window|is_enabled",
                                             "window|is_focused",
                                             "window|is_fullscreen",
                                             "window|is_maximizable",
                                             "window|is_maximized",
                                             "window|is_minimizable",
                                             "window|is_minimized",
                                             "window|is_resizable",
                                             "window|is_visible",
                                             "window|maximize",
                                             "window|minimize",
                                             "window|monitor_from_point",
                                             "window|outer_position",
                                             "window|outer_size",
                                             "window|primary_monitor",
                                             "window|scale_factor",
                                             "window|set_fullscreen",
                                             "window|set_simple_fullscreen",
                                             "window|start_dragging",
                                             "window|theme",
                                             "window|title",
                                             "window|unmaximize"}));
  // One component command is checked by name, so the count of 115 cannot be met by unrelated keys
  // alone.
  EXPECT_TRUE(caps.contains("plugin:beat|cmd_parse_audio_file"));
  // A second web view or the developer tools would show a page outside the embedded one's gate;
  // the rest belong to other systems or move the window where the page never does.
  for (const char* key :
       {"plugin:webview|create_webview", "plugin:webview|internal_toggle_devtools",
        "plugin:window|set_size", "plugin:window|activity_name", "plugin:window|scene_identifier",
        "plugin:app|register_listener", "plugin:app|remove_listener"}) {
    EXPECT_FALSE(caps.contains(key)) << key;
  }
}

// Every plugin the page can reach: the launcher's, and the shell's own that start-up and the
// window add.
std::vector<shell::Plugin> every_plugin(const shell::App& app) {
  // Callers only read plugin and command names, so the app service's version "0" and the empty
  // window description carry no meaning here.
  std::vector<shell::Plugin> plugins = app.plugins();
  plugins.push_back(shell::make_app_service({"Brask Launcher", "app.tarvex.launcher", "0", {}}));
  plugins.push_back(shell::make_event_service());
  auto window = shell::described_window({});
  plugins.push_back(shell::make_window_plugin(window));
  plugins.push_back(shell::make_webview_plugin(window));
  return plugins;
}

TEST(Startup, EveryRegisteredCommandIsGrantedOrExplicitlyKeptFromThePage) {
  shell::App app;
  register_plugins(app);
  auto granted = capability_list();
  auto withheld = not_for_the_page();
  for (const auto& plugin : every_plugin(app)) {
    for (const auto& command : plugin.commands) {
      auto key = "plugin:" + plugin.name + "|" + command.name;
      // Comparing the two bools fails both when a key is on neither list and when it is on both.
      EXPECT_NE(granted.contains(key), withheld.contains(key))
          << key << " must be on exactly one of the two lists";
    }
  }
}

// The commands the page's sources name, read from the sources themselves so that no list is
// kept by hand: every quoted "plugin:<plugin>|<command>" (the bindings pass some on to the call
// that makes it) and the quoted bare name a call `invoke('<command>'` starts with. A name put
// together at run time cannot be checked here; it lands in `unreadable`.
struct PageCommands {
  // `emplace` keeps the first entry, so the file is the first one met in directory iteration
  // order.
  std::map<std::string, std::string> names;  // command, the file that first names it
  // Entries have the form "file: literal", so a failing test shows where each unreadable name
  // sits.
  std::vector<std::string> unreadable;
};

// Casting to unsigned char keeps `isalnum` defined for bytes above 127.
bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The plugin part may hold lower-case letters and '-', the command part lower-case letters and
// '_'. So "plugin:java-runtime|cmd_x" passes, while "plugin:window|setSize", a digit or an empty
// side fails.
bool command_shape(std::string_view name) {
  auto bar = name.find('|');
  if (!name.starts_with("plugin:") || bar == std::string_view::npos) return false;
  auto plugin = name.substr(7, bar - 7);
  auto command = name.substr(bar + 1);
  auto valid = [](std::string_view part, std::string_view extra) {
    return !part.empty() && std::ranges::all_of(part, [&](char c) {
      return (c >= 'a' && c <= 'z') || extra.find(c) != std::string_view::npos;
    });
  };
  return valid(plugin, "-") && valid(command, "_");
}

// The literal opened by the quote at `open`, or nothing when it is not closed on its line.
std::optional<std::string_view> literal_at(std::string_view text, size_t open) {
  // `open` must index a quote character; the search stops at the same quote or at a newline,
  // whichever comes first.
  char quote = text[open];
  auto close = text.find_first_of(std::string{quote, '\n'}, open + 1);
  if (close == std::string_view::npos || text[close] != quote) return std::nullopt;
  // For the text 'plugin:a|b' with `open` 0 the closing quote is at 11, giving substr(1, 10), the
  // 10 characters between the quotes.
  return text.substr(open + 1, close - open - 1);
}

void read_named_commands(std::string_view text, const std::string& file, PageCommands& out) {
  for (size_t at = text.find("plugin:"); at != std::string_view::npos;
       at = text.find("plugin:", at + 1)) {
    // Only a "plugin:" that starts right after a quote, double quote or backtick opens a literal;
    // the `at == 0` test keeps `text[at - 1]` in range.
    if (at == 0 || std::string_view("'\"`").find(text[at - 1]) == std::string_view::npos) continue;
    auto literal = literal_at(text, at - 1);
    if (!literal) continue;
    // The closing quote sits at `at + literal->size()`, so the search starts just past it; a '+'
    // there means the literal is concatenated.
    auto after = text.find_first_not_of(" \t\n", at + literal->size() + 1);
    bool joined = after != std::string_view::npos && text[after] == '+';
    // "${" marks template interpolation; like a concatenation it leaves the full name unknown
    // until run time.
    if (literal->find("${") != std::string_view::npos || joined) {
      out.unreadable.push_back(file + ": " + std::string(*literal));
    } else if (command_shape(*literal)) {
      out.names.emplace(*literal, file);
    }
  }
}

void read_bare_commands(std::string_view text, const std::string& file, PageCommands& out) {
  for (size_t at = text.find("invoke"); at != std::string_view::npos;
       at = text.find("invoke", at + 1)) {
    size_t i = at + 6;
    // Whole-word match only: "reinvoke" or "invoked" fail the identifier checks on either side.
    if ((at > 0 && identifier_char(text[at - 1])) || (i < text.size() && identifier_char(text[i])))
      continue;
    // Skips a generic argument list, e.g. `invoke<Map<K, V>>(`: depth goes 1, 2, 1, 0, the loop
    // breaks on the last '>', and `++i` lands on '('. A '>' after '=' is an arrow, not a closing
    // bracket. With no closing '>' the loop ends at the end of the text, and the check below skips
    // the match.
    if (i < text.size() && text[i] == '<') {
      int depth = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '<') ++depth;
        if (text[i] == '>' && text[i - 1] != '=' && --depth == 0) break;
      }
      ++i;
    }
    if (i >= text.size() || text[i] != '(') continue;
    // Blanks and newlines may sit between '(' and the quoted name.
    i = text.find_first_not_of(" \t\n", i + 1);
    if (i == std::string_view::npos ||
        std::string_view("'\"`").find(text[i]) == std::string_view::npos)
      continue;  // a name passed on from the caller
    auto literal = literal_at(text, i);
    // Prefixed names are left to `read_named_commands`, which checks them for shape and for
    // concatenation.
    if (!literal || literal->starts_with("plugin:")) continue;
    if (literal->find("${") != std::string_view::npos) {
      out.unreadable.push_back(file + ": " + std::string(*literal));
    } else {
      out.names.emplace(*literal, file);
    }
  }
}

PageCommands page_commands() {
  PageCommands out;
  // `BRASK_UI_DIR` is a string literal joined with each suffix at compile time; both the page
  // sources and the bridge are read.
  for (const char* folder : {BRASK_UI_DIR "/src", BRASK_UI_DIR "/bridge"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      auto extension = entry.path().extension();
      if (!entry.is_regular_file() ||
          (extension != ".ts" && extension != ".vue" && extension != ".js")) {
        continue;
      }
      auto text = testing::read_text(entry.path());
      // Paths are kept relative to the UI folder, so messages read like "src/…" whatever the build
      // location.
      auto file = std::filesystem::relative(entry.path(), BRASK_UI_DIR).string();
      read_named_commands(text, file, out);
      read_bare_commands(text, file, out);
    }
  }
  return out;
}

// A command the page names but the launcher does not register, or does not grant, fails every
// time the page calls it.
TEST(Startup, EveryCommandThePageCallsIsRegisteredAndGranted) {
  shell::App app;
  register_plugins(app);
  std::set<std::string> registered;
  for (const auto& plugin : every_plugin(app)) {
    for (const auto& command : plugin.commands) {
      registered.insert("plugin:" + plugin.name + "|" + command.name);
    }
  }
  // Bare commands such as `open_path` are registered on the app itself, without a plugin prefix.
  for (const auto& command : app.commands()) registered.insert(command.name);
  auto granted = capability_list();

  auto page = page_commands();
  // Any name built at run time fails the test, with the file and the literal in the message.
  EXPECT_EQ(page.unreadable, std::vector<std::string>{});
  // The reading reaches the bindings, the bridge and the bare names.
  for (const char* name :
       {"plugin:instance|cmd_list_instances", "plugin:window|start_dragging", "open_path"}) {
    EXPECT_TRUE(page.names.contains(name)) << name;
  }
  for (const auto& [name, file] : page.names) {
    EXPECT_TRUE(registered.contains(name)) << name << " of " << file << " is not registered";
    // Only prefixed names go through the capability list; bare app commands are checked for
    // registration alone.
    if (name.starts_with("plugin:")) {
      EXPECT_TRUE(granted.contains(name)) << name << " of " << file << " is not granted";
    }
  }
}

TEST(Startup, WindowNeedsADisplayAndDeepLinksFollowTheXdgFolders) {
  using Env = std::map<std::string, std::string>;
  // Builds an env reader over a copy of the map, so each call sees only the variables given.
  auto reader = [](Env env) {
    return [env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
  };
  EXPECT_FALSE(has_display(reader({})));
  // An empty DISPLAY counts as no display.
  EXPECT_FALSE(has_display(reader({{"DISPLAY", ""}})));
  EXPECT_TRUE(has_display(reader({{"DISPLAY", ":1"}})));
  EXPECT_TRUE(has_display(reader({{"WAYLAND_DISPLAY", "wayland-0"}})));

  // A relative XDG_DATA_HOME is ignored and falls back to `home`/.local/share, and the unset
  // config home falls back to `home`/.config.
  auto defaults = deep_link_places(reader({{"XDG_DATA_HOME", "relative"}}), "/home/a");
  EXPECT_EQ(defaults.data_home, "/home/a/.local/share");
  EXPECT_EQ(defaults.config_home, "/home/a/.config");
  auto set = deep_link_places(reader({{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}), "/h");
  EXPECT_EQ(set.data_home, "/d");
  EXPECT_EQ(set.config_home, "/c");
  EXPECT_TRUE(set.program.is_absolute());
}

TEST(Startup, HandOverWithoutAWindowAnnouncesTheLinkAndSaysSo) {
  shell::App app;
  app.manage(std::make_shared<shell::DeepLinks>(
      "Brask Launcher", std::vector<std::string>{"brask-launcher"},
      shell::DeepLinks::Places{"/bin/l", "/nonexistent", "/nonexistent"}));
  testing::LogCapture logs;
  // argv starts with the program, so only the second element is taken as a link. No window is
  // managed, so the link is still recorded but the focus step warns.
  focus_existing_window(app, {"/bin/l", "brask-launcher://x"}, "/");
  EXPECT_EQ(app.state<shell::DeepLinks>().current(),
            std::vector<std::string>{"brask-launcher://x"});
  EXPECT_EQ(logs.count(log::Level::Warn, "brask_launcher", "Sorry, no window found"), 1u);
}

TEST(Startup, BareOpenPathOpensOnlyInsideTheDataFolderWithTheDesktopsHandler) {
  testing::TempDir dir;
  auto root = dir / "root";
  // The `;` in the name checks that the path reaches the handler as one argument and is never read
  // by a shell.
  std::filesystem::create_directories(root / "instances" / "a folder; touch pwned");
  std::filesystem::create_symlink("/etc", root / "link-out");
  auto script = dir / "record.sh";
  // Written aside and moved in place, so that the file is whole once it is there.
  testing::write_text(script,
                      "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.tmp\"\n"
                      "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
  // Only the owner may read, write and run the recording script, which is enough for the handler
  // to run it.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  shell::App app;
  register_plugins(app);
  // The Opener gets `root` and the recording script; the cases below show `root` bounds what
  // `open_path` opens and the script is the program that runs.
  app.manage(std::make_shared<shell::Opener>(std::vector<std::string>{}, root, script.string()));
  testing::CommandHarness harness(app);

  auto inside = root / "instances" / "a folder; touch pwned";
  // A null result comes back at once; the handler runs detached, hence the wait below.
  ASSERT_EQ(harness.call("open_path", {{"path", inside.string()}}), Json());
  // The program runs on its own; only the file it leaves tells that it has.
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(dir / "args"); }));
  // "1" then the path: exactly one argument, holding the whole folder name.
  EXPECT_EQ(testing::read_text(dir / "args"), "1\n" + inside.string() + "\n");
  // No file "pwned" in the working folder shows the name's second half never ran as a command.
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  auto outside = [&](const std::string& path) {
    return "Not allowed to open the path " + path + ": only files inside the data folder " +
           root.string() + " are opened";
  };
  // Each case pairs the arguments with the exact error text `open_path` must return.
  struct Case {
    Json args;
    std::string refusal;
  } cases[] = {
      {{{"path", "/"}}, outside("/")},
      {{{"path", (root / "link-out").string()}}, outside((root / "link-out").string())},
      {{{"path", (root / "missing").string()}}, "No such file or directory (os error 2)"},
      {{{"path", root.string()}, {"with", "/bin/sh"}},
       "Not allowed to open with the program /bin/sh"},
  };
  // Refused are a path outside `root`, a link under `root` leading out of it, a missing file with
  // the OS error, and any `with` program.
  for (const auto& c : cases) {
    EXPECT_EQ(harness.call("open_path", c.args), std::unexpected(Json(c.refusal))) << c.args;
  }
}

}  // namespace
}  // namespace brask::app
