/*
 * Builds the header map line by line, keeping the header being assembled in `current` until a line
 * that does not continue it, or the end of the text, closes it into the map.
 */
#include "content/mod_metadata/jar_manifest.hpp"

#include <optional>
#include <utility>

#include "shared/utf8.hpp"

namespace brask::content {

std::map<std::string, std::string> parse_manifest(std::string_view text) {
  std::map<std::string, std::string> headers;
  std::optional<std::pair<std::string, std::string>> current;
  auto close = [&] {
    if (current) {
      headers.insert_or_assign(std::move(current->first),
                               std::string(shared::trim_unicode_whitespace(current->second)));
    }
    current.reset();
  };
  while (true) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(' ')) {
      // A continuation with no open header, such as one after a skipped line, is dropped.
      if (current) current->second.append(line.substr(1));
    } else {
      close();
      size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view name = shared::trim_unicode_whitespace(line.substr(0, colon));
        if (!name.empty()) current.emplace(std::string(name), std::string(line.substr(colon + 1)));
      }
    }
    // The last line is processed even without a closing '\n'.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  close();
  return headers;
}

}  // namespace brask::content
