#pragma once

#include <span>
#include <string>
#include <string_view>

namespace brask::shell {

// A file stored in the program at build time (cmake/embed.cmake writes the tables).
struct EmbeddedFile {
  std::string_view path;   // "/index.html"
  std::string_view bytes;  // as stored: one gzip member when `compressed`
  bool compressed = false;
  std::size_t size = 0;  // the plain content's length
};

// The file stored under `path` ("/" stands for "/index.html"); null when there is none.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path);

// The plain content of a file: inflated when it is stored compressed.
std::string embedded_content(const EmbeddedFile& file);

// Lets the system take back this process's copy of a file's stored bytes, read once and not
// needed again soon: the pages stay in the program file and come back when touched. Only the
// pages wholly inside the bytes are let go.
void release_embedded_bytes(const EmbeddedFile& file);

// The MIME type the page gets for an embedded file, by its extension.
std::string_view content_type_for(std::string_view path);

// The bridge script every page of the launcher gets before its own scripts run
// (ui/bridge/bridge.js).
std::string_view bridge_script();

}  // namespace brask::shell
