#pragma once

// The startup script: the game's whole command line, with the user's before-launch and wrap
// commands, written into the instance's ".cache" folder and run with bash. Its header records
// the launch time, which the instance list reads back as the instance's last launch.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "launch/launch_error.hpp"

namespace brask::launch {

// The folder of the script in the instance folder; the script's name is
// `instance::kLaunchScriptName`.
inline constexpr std::string_view kScriptFolder = ".cache";

// `text` as one word of the shell: in double quotes, with the four characters that keep a
// meaning there (\ " $ `) escaped, so nothing in it is expanded or run.
std::string shell_quote(std::string_view text);

struct StartupScript {
  std::filesystem::path instance_dir;  // the script changes into it
  std::filesystem::path java;
  std::span<const std::string> arguments;  // after the Java executable
  std::string before;                      // the user's before-launch command, as written
  std::string wrap;                        // the user's wrap command, as written
  std::uint64_t created_at_ms = 0;         // the launch time in Unix milliseconds
};

// The script's text: "#!/bin/sh", the three header comments, the change into the instance
// folder, the before-launch command on its own line, and the command line, where the Java
// executable and every argument are quoted. Without a wrap command the shell is replaced by
// the game ("exec"); a wrap command is put first as written and runs the game itself. `Io`
// when an argument holds a NUL character, which no command line can carry.
std::expected<std::string, LaunchError> startup_script_text(const StartupScript& script);

// Writes the script into <instance>/.cache (made when missing), both with mode 0700, as the
// script holds the access token. `Io` when the folder is not a folder of its own (a link) or
// when it cannot be written. Answers the script's path.
std::expected<std::filesystem::path, LaunchError> write_startup_script(
    const std::filesystem::path& instance_dir, std::string_view text);

}  // namespace brask::launch
