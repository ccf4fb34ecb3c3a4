/*
 * Decodes chunk payloads and gzip or zlib streams into a caller's string, never past a given cap.
 * decompress_chunk picks the path by kind: gzip and zlib go to inflate_stream, which decodes the
 * whole input with a per-thread libdeflate decompressor into a buffer first sized by first_guess
 * and doubled on shortage. Stored payloads are copied, and LZ4 payloads are unframed block by
 * block. Failures become Region errors that name the format.
 */
#include "worldmap/decompress.hpp"

#include <fmt/format.h>
#include <libdeflate.h>
#include <lz4.h>

#include <algorithm>
#include <memory>

namespace brask::worldmap {
namespace {

// Lets the thread-local unique_ptr hand the decompressor back to libdeflate when its thread ends.
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// libdeflate decodes a whole buffer several times faster than zlib's streaming inflate; one
// decompressor per thread, as it keeps tables between calls.
libdeflate_decompressor& decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(
      libdeflate_alloc_decompressor());
  // A failed allocation leaves the pointer null for the rest of the thread, so every later call on
  // that thread throws too.
  if (!d) throw std::bad_alloc();
  return *d;
}

// Reads four bytes from `at` as a big-endian number: 00 00 01 02 gives 258. The caller must leave
// four bytes after `at`.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// A first guess of the inflated size. gzip says it in its trailer (modulo 2^32); zlib does not,
// and a chunk of mostly empty sections shrinks tenfold or more. The buffer is only reserved,
// never filled ahead, so a generous guess costs nothing, while a short one costs a second pass.
std::size_t first_guess(StreamFormat format, std::string_view input, std::size_t cap) {
  // With no hint, the guess is 32 times the input and at least 1 MiB, so a 100000-byte chunk is
  // guessed at 3200000 bytes.
  std::size_t guess = std::max<std::size_t>(input.size() * 32, 1u << 20);
  if (format == StreamFormat::Gzip && input.size() >= 18) {
    std::size_t at = input.size() - 4;
    std::size_t size = static_cast<std::uint8_t>(input[at]) |
                       static_cast<std::uint8_t>(input[at + 1]) << 8 |
                       static_cast<std::uint8_t>(input[at + 2]) << 16 |
                       static_cast<std::size_t>(static_cast<std::uint8_t>(input[at + 3])) << 24;
    // A zero size, from an empty stream or an exact multiple of 2^32, keeps the plain guess.
    if (size > 0) guess = size;
  }
  return std::min(guess, cap);
}

constexpr std::string_view kLz4Magic("\x18\x4d\x22\x04", 4);

std::unexpected<WorldMapError> region_error(std::string text) {
  return std::unexpected(WorldMapError{WorldMapError::Kind::Region, std::move(text)});
}

std::expected<void, WorldMapError> unframe_lz4(std::string_view payload, std::string& out,
                                               std::size_t cap) {
  // The header is seven bytes: the four-byte marker, then three bytes that are skipped unread.
  if (payload.size() < 7 || !payload.starts_with(kLz4Magic)) {
    return region_error("lz4: not a block stream");
  }
  out.clear();
  // Each block is an eight-byte head, the compressed length and then the raw length, followed by
  // its compressed bytes. Decoded blocks are appended in order, and fewer than eight bytes left
  // ends the stream without error.
  for (std::size_t at = 7; payload.size() - at >= 8;) {
    std::uint32_t compressed = be32(payload, at);
    std::uint32_t raw = be32(payload, at + 4);
    // A zero compressed length is the end block, and any bytes after it are ignored.
    if (compressed == 0) break;
    at += 8;
    if (compressed > payload.size() - at) return region_error("lz4: truncated block");
    // The raw length comes from the file: it is checked against what may still be added
    // before anything is reserved for it.
    if (raw > cap - out.size()) {
      return region_error(fmt::format(
          "lz4 decompression failed: a block of {} bytes passes the limit of {} bytes", raw, cap));
    }
    std::size_t before = out.size();
    int produced = -1;
    // The decoder may write at most `raw` bytes after the earlier blocks. The string keeps only
    // what it produced, so a failed block leaves just the earlier ones.
    out.resize_and_overwrite(before + raw, [&](char* data, std::size_t) {
      produced = LZ4_decompress_safe(payload.data() + at, data + before,
                                     static_cast<int>(compressed), static_cast<int>(raw));
      return before + static_cast<std::size_t>(std::max(produced, 0));
    });
    if (produced < 0) return region_error("lz4 decompression failed: malformed block");
    at += compressed;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> inflate_stream(StreamFormat format, std::string_view input,
                                                std::size_t cap, std::string& out) {
  if (format == StreamFormat::Gzip && !input.starts_with("\x1f\x8b")) {
    return std::unexpected(std::string("invalid gzip header"));
  }
  libdeflate_decompressor& d = decompressor();
  // Only a shortage of room starts another pass, with the size doubled up to the cap. From a 1 MiB
  // guess under the 64 MiB chunk cap, the passes try 1, 2, 4, ..., 64 MiB and then report the
  // overflow.
  for (std::size_t size = first_guess(format, input, cap);;) {
    libdeflate_result result = LIBDEFLATE_BAD_DATA;
    out.resize_and_overwrite(size, [&](char* data, std::size_t n) {
      std::size_t in_used = 0, produced = 0;
      result = format == StreamFormat::Gzip
                   ? libdeflate_gzip_decompress_ex(&d, input.data(), input.size(), data, n,
                                                   &in_used, &produced)
                   : libdeflate_zlib_decompress_ex(&d, input.data(), input.size(), data, n,
                                                   &in_used, &produced);
      // A failed pass leaves the string empty rather than holding partial output.
      return result == LIBDEFLATE_SUCCESS ? produced : 0;
    });
    if (result == LIBDEFLATE_SUCCESS) return {};
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE) {
      out.clear();
      return std::unexpected(std::string(format == StreamFormat::Gzip
                                             ? "invalid or truncated gzip data"
                                             : "invalid or truncated zlib data"));
    }
    if (size >= cap) {
      out.clear();
      return std::unexpected(fmt::format("the data inflates to more than {} bytes", cap));
    }
    // Once doubling would pass the cap, the size steps to the cap itself: a cap of 50000 and a
    // size of 30000 give 50000.
    size = size > cap / 2 ? cap : size * 2;
  }
}

std::expected<void, WorldMapError> decompress_chunk(std::uint8_t kind, std::string_view payload,
                                                    std::string& out, std::size_t cap) {
  switch (kind) {
    case 1:
    case 2: {
      bool gzip = kind == 1;
      auto ok = inflate_stream(gzip ? StreamFormat::Gzip : StreamFormat::Zlib, payload, cap, out);
      if (!ok) {
        return region_error(
            fmt::format("{} decompression failed: {}", gzip ? "gzip" : "zlib", ok.error()));
      }
      return {};
    }
    case 3:
      // A stored payload is copied as it is, so its length is the output size.
      if (payload.size() > cap) {
        return region_error(fmt::format("a stored chunk passes the limit of {} bytes", cap));
      }
      out.assign(payload);
      return {};
    case 4:
      return unframe_lz4(payload, out, cap);
    default:
      return region_error(fmt::format("unknown compression type {}", kind));
  }
}

}  // namespace brask::worldmap
