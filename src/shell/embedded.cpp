/*
 * Looks up files stored in the program at build time, gives their plain content, lets the system
 * drop their resident pages, and picks a MIME type by extension. Each EmbeddedFile is found by
 * path in a table, inflated if it is stored compressed, and may then have its stored bytes
 * released, since they can be read again from the program image.
 */
#include "shell/embedded.hpp"

#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <utility>

namespace brask::shell {

// Written at build time from ui/bridge/bridge.js, stored as it is.
std::span<const EmbeddedFile> embedded_bridge_files();

// The bridge script is taken to be the first entry of the bridge table.
std::string_view bridge_script() { return embedded_bridge_files().front().bytes; }

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path) {
  // Both the empty path and "/" are looked up as "/index.html". The search is linear and returns
  // the first exact match.
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::string embedded_content(const EmbeddedFile& file) {
  if (!file.compressed) return std::string(file.bytes);
  // The buffer is sized to the recorded plain length. Since no actual-size pointer is passed,
  // libdeflate succeeds only when the output fills it exactly.
  std::string out(file.size, '\0');
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  auto result = libdeflate_gzip_decompress(decompressor, file.bytes.data(), file.bytes.size(),
                                           out.data(), out.size(), nullptr);
  libdeflate_free_decompressor(decompressor);
  // The build wrote these bytes; a mismatch means a broken program, not bad input.
  if (result != LIBDEFLATE_SUCCESS) out.clear();
  return out;
}

void release_embedded_bytes(const EmbeddedFile& file) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(file.bytes.data());
  auto end = begin + file.bytes.size();
  // Rounds the start up and the end down to page boundaries. For example, with 4096-byte pages,
  // bytes at 4103 of length 16384 end at 20487, which gives the range 8192 to 16384: two whole
  // pages are released.
  begin = (begin + page - 1) / page * page;
  end = end / page * page;
  // The stored bytes are read-only data of the program: dropped pages are read again from it.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// Matches by case-sensitive suffix in table order, so "A.PNG" gets the fallback type.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".flac", "audio/flac"},
      {".wav", "audio/wav"},
      {".m4a", "audio/mp4"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace brask::shell
