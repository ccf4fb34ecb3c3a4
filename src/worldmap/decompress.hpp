#pragma once

// The compressions a world's files use: gzip (level.dat and some chunks), zlib (most chunks),
// stored chunks and LZ4 blocks in the launcher's own framing. Everything inflates into memory
// up to a cap, so a small hostile payload cannot make the map hold gigabytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "worldmap/error.hpp"

namespace brask::worldmap {

// What one chunk may inflate to; a chunk beyond it reads as missing.
inline constexpr std::size_t kChunkInflateCap = 64u << 20;
// What level.dat may inflate to (and be on disk).
inline constexpr std::size_t kLevelDatCap = 16u << 20;

enum class StreamFormat { Gzip, Zlib };

// One gzip or zlib stream, decoded to its end (bytes after it are ignored) into `out` (its
// former content replaced, its capacity reused), at most `cap` bytes. The error is the
// decoder's text.
std::expected<void, std::string> inflate_stream(StreamFormat format, std::string_view input,
                                                std::size_t cap, std::string& out);

// A chunk payload of compression `kind` (1 gzip, 2 zlib, 3 stored, 4 LZ4 blocks), inflated into
// `out` (as above), at most `cap` bytes. Failures are `Region` errors.
std::expected<void, WorldMapError> decompress_chunk(std::uint8_t kind, std::string_view payload,
                                                    std::string& out,
                                                    std::size_t cap = kChunkInflateCap);

}  // namespace brask::worldmap
