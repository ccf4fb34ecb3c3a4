#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace brask::shell {

// The launcher's URL schemes on a freedesktop system: a desktop entry that starts the launcher
// with the URL ("%u") and declares the schemes as "x-scheme-handler/<scheme>", made the default
// handler in the user's mimeapps.list. Opening such a URL starts the launcher; when one already
// runs, the single-instance hand-over brings the URL to it.
class DeepLinks {
 public:
  struct Places {
    std::filesystem::path program;      // the launcher binary
    std::filesystem::path data_home;    // $XDG_DATA_HOME or ~/.local/share
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME or ~/.config
  };

  DeepLinks(std::string product_name, std::vector<std::string> schemes, Places places);

  // Writes "<data_home>/applications/brask-launcher-handler.desktop" and the default-handler
  // entries; the error is the first failure's text.
  std::expected<void, std::string> register_all() const;

  // The arguments after the program path that are URLs of a configured scheme.
  std::vector<std::string> urls_in(const std::vector<std::string>& argv) const;

  // Keeps the URLs of a command line and announces them to the page as "deep-link://new-url"
  // (a list of URL texts); a command line without such URLs changes nothing.
  void handle_cli_arguments(App& app, const std::vector<std::string>& argv);

  std::vector<std::string> current() const;

  std::filesystem::path desktop_file() const;
  std::filesystem::path mimeapps_file() const;

 private:
  std::string product_name_;
  std::vector<std::string> schemes_;
  Places places_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";
inline constexpr std::string_view kHandlerDesktopName = "brask-launcher-handler.desktop";

// One argument of a desktop entry's Exec key, quoted and escaped so that the entry's reader
// gets `arg` back whole (spaces, quotes, '$', '%' and backslashes included).
std::string desktop_exec_argument(std::string_view arg);

// The desktop entry that handles `schemes` by starting `program` with the URL.
std::string desktop_entry(std::string_view product_name, const std::filesystem::path& program,
                          const std::vector<std::string>& schemes);

// `existing` (a mimeapps.list, possibly empty) with "x-scheme-handler/<scheme>=<desktop>" set in
// its [Default Applications] group; every other line is kept as it was.
std::string with_default_handlers(std::string_view existing, std::string_view desktop,
                                  const std::vector<std::string>& schemes);

}  // namespace brask::shell
