#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace brask::shell {

// How long an opened program has to say it failed. The desktop's handler ("xdg-open") ends
// with its verdict as soon as another program has the URL or file, or none could take it; one
// that runs past this is the browser or file manager itself, open in the foreground.
inline constexpr std::chrono::milliseconds kOpenedProgramVerdict{3000};

// Starts an opened program from an argument vector (never a shell line), found on PATH, in a
// session of its own, with standard input on /dev/null, its outputs in a file of its own and
// none of the launcher's descriptors (its sockets, log file and stores), and waits at most
// `kOpenedProgramVerdict` for it to end. It fails when the program cannot be started ("Could not
// start <program>: " and the system's text) or ends unsuccessfully in that time (the end of what
// it printed, or how it ended when it printed nothing); still running, it counts as opened and
// is left to run, reaped once it ends. What it leaves running keeps writing into that file.
std::expected<void, std::string> start_opened_program(const std::vector<std::string>& argv);

// Starts a program; start_opened_program, or a stand-in that only records what it was asked.
using Spawner = std::function<std::expected<void, std::string>(const std::vector<std::string>&)>;

// start_opened_program with another wait for the program's verdict, which ends early (the
// program counting as opened) once `stop` is requested: the launcher's exit waits for no one.
Spawner opened_program_starter(std::chrono::milliseconds verdict, std::stop_token stop = {});

// Opening URLs and files in other programs for the page, through the desktop's default handler
// (`program`, "xdg-open"): URLs that match one of the patterns ('*' stands for any text), and
// existing files and folders inside the data folder. Everything else is refused with a text
// that says why.
class Opener {
 public:
  Opener(std::vector<std::string> url_patterns, std::filesystem::path root,
         std::string program = "xdg-open", Spawner spawn = start_opened_program);

  std::expected<void, std::string> open_url(const std::string& url,
                                            const std::optional<std::string>& with) const;
  std::expected<void, std::string> open_path(const std::string& path,
                                             const std::optional<std::string>& with) const;
  // Shows the folder that holds the first of `paths`.
  std::expected<void, std::string> reveal(const std::vector<std::filesystem::path>& paths) const;

  bool url_allowed(const std::string& url) const;

 private:
  std::expected<std::filesystem::path, std::string> checked_path(const std::string& path) const;

  std::vector<std::string> patterns_;
  std::filesystem::path root_;
  std::string program_;
  Spawner spawn_;
};

// '*' matches any run of characters, every other character itself; the whole text must match.
bool glob_match(std::string_view pattern, std::string_view text);

// "opener": open_url {url, with}, open_path {path, with}, reveal_item_in_dir {paths}; it uses the
// `Opener` under management.
Plugin make_opener_service();

}  // namespace brask::shell
