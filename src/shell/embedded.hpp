#pragma once

#include <span>
#include <string_view>

namespace brask::shell {

// A file stored in the program at build time (cmake/embed.cmake writes the tables).
struct EmbeddedFile {
  std::string_view path;  // "/index.html"
  std::string_view bytes;
};

// The MIME type the page gets for an embedded file, by its extension.
std::string_view content_type_for(std::string_view path);

// The bridge script every page of the launcher gets before its own scripts run
// (ui/bridge/bridge.js).
std::string_view bridge_script();

}  // namespace brask::shell
