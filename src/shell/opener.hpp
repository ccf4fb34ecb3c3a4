#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace brask::shell {

// Starts an opened program from an argument vector (never a shell line), found on PATH, in a
// session of its own, with standard input and outputs on /dev/null and none of the launcher's
// descriptors (its sockets, log file and stores), and does not wait for it. The error is the
// system's text.
std::expected<void, std::string> start_opened_program(const std::vector<std::string>& argv);

// Starts a program; start_opened_program, or a stand-in that only records what it was asked.
using Spawner = std::function<std::expected<void, std::string>(const std::vector<std::string>&)>;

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
