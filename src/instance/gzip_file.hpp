#pragma once

// Reading the game's gzip-compressed logs: the inflated bytes are handed on in pieces, so no
// log is held whole, and a cap on the inflated bytes keeps a hostile archive from making the
// launcher inflate without end.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace brask::instance {

enum class InflateOutcome {
  Done,        // every member inflated and checked
  Damaged,     // not gzip, a damaged stream or a wrong checksum
  TooLarge,    // it inflates past the cap
  Unreadable,  // it could not be opened or read, or it is no regular file
};

// Inflates the gzip file at `path` (each member in turn) and hands the bytes to `sink` in
// order. A file of the usual size is read whole and inflated with libdeflate in one step; a
// large one, or one whose trailer misstates its size, is streamed through zlib.
InflateOutcome inflate_gzip_file(const std::filesystem::path& path, std::size_t max_inflated,
                                 const std::function<void(std::string_view)>& sink);

// The same for gzip bytes in memory.
InflateOutcome inflate_gzip_bytes(std::string_view bytes, std::size_t max_inflated,
                                  const std::function<void(std::string_view)>& sink);

}  // namespace brask::instance
