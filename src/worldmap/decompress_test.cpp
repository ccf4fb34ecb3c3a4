/*
 * Checks decompress_chunk and inflate_stream on payloads from the test world builder. Each kind
 * must round-trip a document, damaged payloads must give Region errors with known text, output
 * must stay under the cap, and gzip must carry its header.
 */
#include "worldmap/decompress.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/world_builder.hpp"

namespace brask::worldmap {
namespace {

namespace world = testing::world;

// A repeatable 20000-letter text that steps seven letters at a time: 'a', 'h', 'o', 'v', 'c', ...
std::string some_document() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + (i * 7) % 26);
  return text;
}

// Checks that a failure is a Region error and returns its message without the kind prefix, or
// "(decoded)" on success, so each case compares one string.
std::string region_error(std::uint8_t kind, std::string_view payload,
                         std::size_t cap = kChunkInflateCap) {
  std::string out;
  auto ok = decompress_chunk(kind, payload, out, cap);
  if (ok) return "(decoded)";
  EXPECT_EQ(ok.error().kind, WorldMapError::Kind::Region);
  return ok.error().message;
}

// Writes four bytes big-endian, the way unframe_lz4 reads block lengths.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

TEST(DecompressChunk, EveryKindGivesBackTheDocument) {
  const std::string document = some_document();
  for (auto kind : {world::Compression::Gzip, world::Compression::Zlib, world::Compression::None,
                    world::Compression::Lz4}) {
    // The string is pre-filled so the check proves the old content is replaced, not appended to.
    std::string out = "previous content";
    auto ok =
        decompress_chunk(static_cast<std::uint8_t>(kind), world::compress(kind, document), out);
    ASSERT_TRUE(ok) << static_cast<int>(kind) << ": " << ok.error().text();
    EXPECT_EQ(out, document) << static_cast<int>(kind);
  }
  // Several LZ4 blocks are joined, and bytes after a gzip or zlib stream are ignored.
  std::string out;
  ASSERT_TRUE(decompress_chunk(4, world::lz4_framed(document, 1000), out));
  EXPECT_EQ(out, document);
  ASSERT_TRUE(decompress_chunk(2, world::zlib(document) + "trailing", out));
  EXPECT_EQ(out, document);
  // A stream that shrank far more than usual still decodes whole.
  std::string zeros(3 << 20, '\0');
  // Zeros shrink so far that the first guess, max(32 times the input, 1 MiB), falls short of 3
  // MiB, so the doubling passes run.
  ASSERT_TRUE(decompress_chunk(2, world::zlib(zeros), out));
  EXPECT_EQ(out.size(), zeros.size());
}

TEST(DecompressChunk, DamagedPayloadsAreRegionErrors) {
  const std::string document = some_document();
  std::string zlib = world::zlib(document);
  std::string lz4 = world::lz4_framed(document);
  // Kind 1 given a zlib stream fails on the gzip header check. The last LZ4 case declares four
  // compressed bytes that form no valid block, so the decoder itself refuses them.
  struct Case {
    std::uint8_t kind;
    std::string payload;
    std::string starts_with;
  } cases[] = {
      {0, zlib, "unknown compression type 0"},
      {5, zlib, "unknown compression type 5"},
      {1, zlib, "gzip decompression failed: "},
      {2, zlib.substr(0, zlib.size() / 2), "zlib decompression failed: "},
      {2, "", "zlib decompression failed: "},
      {4, "\x18\x4d\x22", "lz4: not a block stream"},
      {4, "XXXX" + lz4.substr(4), "lz4: not a block stream"},
      {4, lz4.substr(0, 40), "lz4: truncated block"},
      {4, std::string("\x18\x4d\x22\x04\0\0\0", 7) + be32(4) + be32(100) + "\xff\xff\xff\xff",
       "lz4 decompression failed: "},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(region_error(c.kind, c.payload).starts_with(c.starts_with))
        << c.starts_with << " / " << region_error(c.kind, c.payload);
  }
  // An LZ4 stream that ends without its end block, or holds only the header, is what it holds.
  std::string out;
  // Seven header bytes and no block: the loop finds fewer than eight bytes left and returns empty
  // output.
  EXPECT_TRUE(decompress_chunk(4, std::string("\x18\x4d\x22\x04\0\0\0", 7), out));
  EXPECT_EQ(out, "");
}

TEST(DecompressChunk, OutputIsCapped) {
  const std::string document(100000, 'x');
  const std::size_t cap = 50000;
  // Under a cap of 50000 the first guess is already the cap, for zlib from the plain guess and for
  // gzip by cutting the trailer's 100000. The first shortage is therefore the error.
  EXPECT_EQ(region_error(2, world::zlib(document), cap),
            "zlib decompression failed: the data inflates to more than 50000 bytes");
  EXPECT_EQ(region_error(1, world::gzip(document), cap),
            "gzip decompression failed: the data inflates to more than 50000 bytes");
  // An LZ4 block's raw length comes from the file: a huge one is refused before any memory is
  // set aside for it.
  std::string huge = std::string("\x18\x4d\x22\x04\0\0\0", 7) + be32(1) + be32(0xffffffff) + "x";
  // 67108864 is 64 << 20, the default kChunkInflateCap.
  EXPECT_EQ(region_error(4, huge),
            "lz4 decompression failed: a block of 4294967295 bytes passes the limit of 67108864 "
            "bytes");
  // The framed 100000 bytes pass the cap at some block's declared raw length, so the refusal comes
  // before that block is decoded.
  EXPECT_EQ(region_error(4, world::lz4_framed(document), cap).substr(0, 27),
            "lz4 decompression failed: a");
}

TEST(InflateStream, GzipNeedsItsHeader) {
  std::string out;
  // A zlib stream lacks gzip's two leading marker bytes, so it is refused before any decoding.
  auto ok = inflate_stream(StreamFormat::Gzip, world::zlib("abc"), kLevelDatCap, out);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "invalid gzip header");
  ASSERT_TRUE(inflate_stream(StreamFormat::Gzip, world::gzip("abc"), kLevelDatCap, out));
  EXPECT_EQ(out, "abc");
}

}  // namespace
}  // namespace brask::worldmap
