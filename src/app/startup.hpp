#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder/data_location.hpp"
#include "shell/app.hpp"
#include "shell/deep_link.hpp"

namespace brask::app {

// The launcher profile the mod-loader installers look for (CR LF line ends, 137 bytes).
inline constexpr std::string_view kLauncherProfile =
    "{\r\n"
    "    \"selectedProfile\": \"(Default)\",\r\n"
    "    \"profiles\": {\r\n"
    "        \"(Default)\": {\r\n"
    "            \"name\": \"(Default)\"\r\n"
    "        }\r\n"
    "    }\r\n"
    "}\r\n";

// Writes "launcher_profiles.json" in `root` unless it already holds exactly these bytes; a
// failure is logged and otherwise ignored.
void write_launcher_profile(const std::filesystem::path& root);

// Removes this run's temporary folder ("Temporary files cleared"); a folder already gone is
// not an error.
void clear_temp_folder(const std::filesystem::path& temp);

// Registers the shell services and the components in the launcher's order, and `open_path`.
void register_plugins(shell::App& app);

// The set-up step once the event loop is ready: the three start-up lines and the URL scheme (a
// registration that fails is a warning: the launcher starts without it).
std::expected<void, std::string> setup_app(shell::App& app);

// The single-instance callback: a second start handed over its command line (program path
// first) and working folder (not used). Its deep links reach the page; the window gets the
// focus.
void focus_existing_window(shell::App& app, const std::vector<std::string>& argv,
                           const std::string& cwd);

// True when a display is there to open the window on (DISPLAY or WAYLAND_DISPLAY set).
bool has_display(const folder::EnvReader& env);

// Where the deep-link handler's files go: the program, $XDG_DATA_HOME and $XDG_CONFIG_HOME
// (or their defaults below `home`).
shell::DeepLinks::Places deep_link_places(const folder::EnvReader& env,
                                          const std::filesystem::path& home);

// The exit request and the exit both clear the temporary folder.
void on_run_event(shell::App& app, shell::RunEvent event);

// The whole launcher: start-up, event loop, shutdown. Returns the exit code.
int run(int argc, char** argv);

}  // namespace brask::app
