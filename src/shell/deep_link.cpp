/*
 * Registers the launcher's URL schemes with the desktop and picks scheme URLs out of a command
 * line. desktop_exec_argument quotes the program path for desktop_entry, and with_default_handlers
 * merges handler lines into the text of a mimeapps.list. register_all writes those two files, each
 * only when its content would change. handle_cli_arguments keeps the URLs that urls_in finds and
 * emits them to the page, and current reads them back under the same mutex.
 */
#include "shell/deep_link.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "shared/files.hpp"

namespace brask::shell {
namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

// The four-iterator std::equal is false when the lengths differ, and the cast to unsigned char
// keeps bytes above 127 valid for tolower.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Creates the parent folders first, and each error names the path that failed: the parent folder
// when creating it fails, the file itself when the write fails.
std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec)
    return std::unexpected(
        fmt::format("{}: {}", path.parent_path().string(), shared::os_error_text(ec)));
  auto written = shared::atomic_write(path, text);
  if (!written)
    return std::unexpected(
        fmt::format("{}: {}", path.string(), shared::os_error_text(written.error())));
  return {};
}

}  // namespace

std::string desktop_exec_argument(std::string_view arg) {
  // The quoting rule of the Exec key, then the escape rule of every string value on top.
  std::string quoted = "\"";
  // First pass, the Exec quoting rule: `"`, backquote, `$` and a backslash get a backslash, and
  // `%` is doubled so it is not read as a field code; for example `/a"b` becomes `"/a\"b"`.
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  // Second pass, the string-value escape applied on top: each backslash doubles, so `"/a\"b"` is
  // written `"/a\\"b"`, and a backslash in the argument ends up as four.
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string desktop_entry(std::string_view product_name, const std::filesystem::path& program,
                          const std::vector<std::string>& schemes) {
  std::string mime;
  // Every scheme ends in ';', so {"a","b"} gives "x-scheme-handler/a;x-scheme-handler/b;".
  for (const auto& s : schemes) mime += "x-scheme-handler/" + s + ";";
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} %u\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType={}\n",
      product_name, desktop_exec_argument(program.string()), mime);
}

std::string with_default_handlers(std::string_view existing, std::string_view desktop,
                                  const std::vector<std::string>& schemes) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(existing)};
  // getline yields no empty line after a final newline, and the output ends every line with '\n',
  // so the result always ends in a newline.
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  auto is_group = [](const std::string& l) { return l.starts_with('['); };
  // The header matches only as a whole line, with no surrounding spaces.
  auto group = std::find(lines.begin(), lines.end(), kDefaultGroup);
  if (group == lines.end()) {
    // A new group gets a blank line before it unless the file is empty or already ends in a blank
    // line.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.emplace_back(kDefaultGroup);
    group = std::prev(lines.end());
  }
  size_t start = static_cast<size_t>(group - lines.begin()) + 1;
  for (const auto& scheme : schemes) {
    std::string key = "x-scheme-handler/" + scheme;
    std::string entry = key + "=" + std::string(desktop);
    // The group's end is found again for each scheme because the previous scheme's insert shifted
    // the lines.
    size_t end = start;
    while (end < lines.size() && !is_group(lines[end])) ++end;
    bool replaced = false;
    // Every line of the group whose key (trailing spaces trimmed, compared case-sensitively)
    // matches is set, so duplicate keys all end up with the new value.
    for (size_t i = start; i < end; ++i) {
      auto eq = lines[i].find('=');
      if (eq == std::string::npos) continue;
      std::string_view name(lines[i].data(), eq);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (name == key) {
        lines[i] = entry;
        replaced = true;
      }
    }
    if (!replaced) {
      // After the group's last entry, before any blank lines that close it.
      size_t at = end;
      while (at > start && lines[at - 1].empty()) --at;
      lines.insert(lines.begin() + static_cast<long>(at), entry);
    }
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

DeepLinks::DeepLinks(std::string product_name, std::vector<std::string> schemes, Places places)
    : product_name_(std::move(product_name)),
      schemes_(std::move(schemes)),
      places_(std::move(places)) {}

std::filesystem::path DeepLinks::desktop_file() const {
  return places_.data_home / "applications" / kHandlerDesktopName;
}

std::filesystem::path DeepLinks::mimeapps_file() const {
  return places_.config_home / "mimeapps.list";
}

std::expected<void, std::string> DeepLinks::register_all() const {
  // With no schemes neither file is read or written.
  if (schemes_.empty()) return {};
  // Every start registers again: an entry that already reads the same is left alone, so that a
  // full or read-only home folder does not fail a start that has nothing to change.
  auto entry = desktop_entry(product_name_, places_.program, schemes_);
  auto current = shared::read_file(desktop_file(), shared::kSettingsFileCap);
  // A read that fails for any reason counts as different, so the entry is written again.
  if (!current || *current != entry) {
    if (auto w = write_file(desktop_file(), entry); !w) return w;
  }
  std::string existing;
  // A missing mimeapps.list is taken as empty; any other read error stops before anything is
  // written to it.
  if (auto read = shared::read_file(mimeapps_file(), shared::kSettingsFileCap)) {
    existing = std::move(*read);
  } else if (read.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(
        fmt::format("{}: {}", mimeapps_file().string(), shared::os_error_text(read.error())));
  }
  auto updated = with_default_handlers(existing, kHandlerDesktopName, schemes_);
  // Unchanged text is not written, so a start with nothing to change needs no write access.
  if (updated == existing) return {};
  return write_file(mimeapps_file(), updated);
}

std::vector<std::string> DeepLinks::urls_in(const std::vector<std::string>& argv) const {
  std::vector<std::string> urls;
  // Index 0 is the program path and is skipped.
  for (size_t i = 1; i < argv.size(); ++i) {
    const auto& arg = argv[i];
    auto colon = arg.find(':');
    if (colon == std::string::npos) continue;
    std::string_view scheme(arg.data(), colon);
    for (const auto& s : schemes_) {
      if (iequals(scheme, s)) {
        urls.push_back(arg);
        break;
      }
    }
  }
  return urls;
}

void DeepLinks::handle_cli_arguments(App& app, const std::vector<std::string>& argv) {
  auto urls = urls_in(argv);
  // A command line without matching URLs keeps the URLs kept before.
  if (urls.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // Replaces the earlier URLs rather than adding to them; the event is emitted only after the
    // lock is released.
    current_ = urls;
  }
  app.emit(kDeepLinkEvent, Json(urls));
}

std::vector<std::string> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace brask::shell
