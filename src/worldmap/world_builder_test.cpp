// The world builder of the tests writes what the game writes; these checks read its output back
// with the launcher's NBT reader and plain decoders, so that the map's tests can trust it.

#include "support/world_builder.hpp"

#include <gtest/gtest.h>
#include <lz4.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"
#include "worldmap/nbt.hpp"

namespace brask::worldmap {
namespace {

namespace nbt = testing::nbt;
namespace world = testing::world;

// Parses a whole document with the launcher's NBT reader. A failed parse is recorded as a test
// failure, and an empty root is returned instead of touching the error, so the caller goes on and
// fails on its own checks.
NbtRoot read(std::string_view document) {
  auto root = read_nbt_root(document);
  EXPECT_TRUE(root) << root.error();
  return root ? std::move(*root) : NbtRoot{};
}

// Reads four bytes at `at` as one big-endian number, the byte order of region headers; the caller
// must make sure four bytes are there. Example: bytes 00 00 02 01 give 0x201, which is 513.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// Window bits 15 + 32 make zlib pick the zlib or gzip header by itself. All output must fit the 1
// MiB buffer, because the single Z_FINISH call is expected to end the stream; the string is then
// cut to total_out.
std::string inflate_all(std::string_view bytes) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 32);  // zlib or gzip, by the header
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

// After the 4-byte magic and three more header bytes, reads blocks that each start with two
// big-endian sizes, compressed then raw, and joins their decoded bytes in order.
std::string unframe_lz4(std::string_view bytes) {
  EXPECT_EQ(bytes.substr(0, 4), std::string_view("\x18\x4d\x22\x04", 4));
  std::string out;
  // The condition keeps both size words of a block header inside the input.
  for (std::size_t at = 7; at + 8 <= bytes.size();) {
    std::uint32_t compressed = be32(bytes, at), raw = be32(bytes, at + 4);
    // A compressed size of zero ends the blocks.
    if (compressed == 0) break;
    std::string block(raw, '\0');
    int n = LZ4_decompress_safe(bytes.data() + at + 8, block.data(), static_cast<int>(compressed),
                                static_cast<int>(raw));
    // LZ4_decompress_safe returns the number of bytes it wrote, so equality means the block filled
    // exactly its stated raw size.
    EXPECT_EQ(n, static_cast<int>(raw));
    out += block;
    at += 8 + compressed;
  }
  return out;
}

// Binary mode keeps gzip bytes from being altered by newline translation.
std::string read_file(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

TEST(WorldBuilder, SectionedChunkPacksPalettesAsTheGameDoes) {
  world::Section section{.y = -4,
                         .palette = {{"minecraft:air"},
                                     {"minecraft:stone"},
                                     {"minecraft:oak_stairs", {{"waterlogged", "true"}}}},
                         .biome_palette = {"minecraft:plains", "minecraft:desert"}};
  // Block states use at least 4 bits per entry, so 16 entries fit a 64-bit word and block 17 is
  // entry 1 of word 1.
  section.set(1, 0, 1, 2);  // block index 17: word 1, bits 4 to 7
  // Biomes are kept per 4-block cube, so x = 4 falls in cell 1. The two-entry biome palette needs
  // only 1 bit per cell.
  section.set_biome(4, 0, 0, 1);
  // The arguments put the chunk at x 3, z -2 with its lowest section at -4, which the checks below
  // read back as zPos and yPos.
  NbtRoot root = read(nbt::document(world::sectioned_chunk(3, -2, -4, {section, {.y = 3}})));
  const NbtValue& chunk = root.compound;
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(chunk, "yPos")), -4);
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(chunk, "zPos")), -2);
  const NbtList& sections = *nbt_value_as_list(nbt_compound_get(chunk, "sections"));
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(sections[0], "Y")), -4);
  const NbtValue* states = nbt_compound_get(sections[0], "block_states");
  std::vector<std::uint64_t> words = read_packed_longs(nbt_compound_get(states, "data"));
  // 4096 blocks at 4 bits and 16 per word give 256 words.
  ASSERT_EQ(words.size(), 256u);
  // Palette index 2 (stone is 1, stairs 2) shifted to bits 4 to 7.
  EXPECT_EQ(words[1], 2u << 4);
  // Element 2 of the palette is the stairs entry, whose Properties compound carries the block
  // state as strings.
  const NbtValue* stairs = &(*nbt_value_as_list(nbt_compound_get(states, "palette")))[2];
  EXPECT_EQ(
      *nbt_value_as_str(nbt_compound_get(nbt_compound_get(stairs, "Properties"), "waterlogged")),
      "true");
  std::vector<std::uint64_t> biomes =
      read_packed_longs(nbt_compound_get(nbt_compound_get(sections[0], "biomes"), "data"));
  EXPECT_EQ(biomes, (std::vector<std::uint64_t>{2}));  // 1 bit per cell, cell 1 set
  // A section of one block kind has no data array.
  EXPECT_EQ(nbt_compound_get(nbt_compound_get(sections[1], "block_states"), "data"), nullptr);
}

TEST(WorldBuilder, LevelLayoutsWithPalettesOrNumericIds) {
  world::Section palette_section{.y = 0, .palette = {{"minecraft:air"}, {"minecraft:sand"}}};
  palette_section.set(0, 0, 0, 1);
  NbtRoot with_palette = read(nbt::document(
      world::palette_level_chunk(1, 2, {palette_section}, std::vector<std::int32_t>(1024, 4))));
  const NbtValue* level = nbt_compound_get(with_palette.compound, "Level");
  const NbtList& sections = *nbt_value_as_list(nbt_compound_get(level, "Sections"));
  EXPECT_NE(nbt_compound_get(sections[0], "Palette"), nullptr);
  // With a two-entry palette, block 0 set to index 1 is the lowest bits of word 0, so that word is
  // 1.
  EXPECT_EQ(read_packed_longs(nbt_compound_get(sections[0], "BlockStates"))[0], 1u);
  EXPECT_EQ(std::get<NbtIntArray>(nbt_compound_get(level, "Biomes")->data).size(), 1024u);

  world::NumericSection numeric{.y = 2};
  numeric.set(1, 0, 0, 35, 14);  // odd index: the data value in the high nibble
  numeric.set(2, 0, 0, 1, 3);
  NbtRoot with_ids = read(nbt::document(
      world::numeric_level_chunk(-1, 0, {numeric}, {.bytes = std::vector<std::uint8_t>(256, 6)})));
  const NbtValue* old_level = nbt_compound_get(with_ids.compound, "Level");
  const NbtValue& old_section = (*nbt_value_as_list(nbt_compound_get(old_level, "Sections")))[0];
  const NbtByteArray& ids = *nbt_value_as_bytes(nbt_compound_get(old_section, "Blocks"));
  const NbtByteArray& data = *nbt_value_as_bytes(nbt_compound_get(old_section, "Data"));
  EXPECT_EQ(ids[1], 35);
  // Index 1 and its neighbour 0 share byte 0, so the 14 of the odd index lands in the high nibble:
  // 14 << 4 = 224.
  EXPECT_EQ(data[0], 14 << 4);
  // Index 2 is even and owns the low nibble of byte 1.
  EXPECT_EQ(data[1], 3);
  EXPECT_EQ(nbt_value_as_bytes(nbt_compound_get(old_level, "Biomes"))->size(), 256u);
}

TEST(WorldBuilder, RegionFilesWithEveryCompression) {
  std::string document = nbt::document(world::sectioned_chunk(33, -1, -4, {}));
  world::RegionFile region;
  region.put(33, -1, document, world::Compression::Gzip);
  region.put(34, -1, document, world::Compression::Zlib);
  region.put(35, -1, document, world::Compression::None);
  region.put(36, -1, document, world::Compression::Lz4);
  std::string bytes = region.bytes();
  ASSERT_EQ(bytes.size() % 4096, 0u);
  for (int kind = 1; kind <= 4; ++kind) {
    // Chunk x 33 is column 1 of its region and z -1 is row 31, so the slot is 1 + 32 × 31 = 993.
    // The other three chunks follow at 994 to 996.
    int slot = world::region_slot(32 + kind, -1);
    EXPECT_EQ(slot, kind + 32 * 31);
    // A location entry keeps the start sector in its upper 24 bits and the sector count in the low
    // 8; sectors are 4096 bytes.
    std::size_t offset = (be32(bytes, 4 * slot) >> 8) * 4096;
    // The length in a chunk header counts the compression byte and the payload, hence `length - 1`
    // below. The byte after it names the compression, which this loop expects to equal `kind`.
    std::uint32_t length = be32(bytes, offset);
    ASSERT_EQ(bytes[offset + 4], kind);
    std::string_view payload = std::string_view(bytes).substr(offset + 5, length - 1);
    // Kind 3 is stored as is, kind 4 uses the block framing above, and kinds 1 and 2 go through
    // inflate_all, whose header detection covers both.
    std::string plain = kind == 3   ? std::string(payload)
                        : kind == 4 ? unframe_lz4(payload)
                                    : inflate_all(payload);
    EXPECT_EQ(plain, document) << kind;
  }
  // Several LZ4 blocks for a long payload.
  std::string long_text(200000, 'x');
  EXPECT_EQ(unframe_lz4(world::lz4_framed(long_text, 65536)), long_text);
}

TEST(WorldBuilder, DamagedRegionFiles) {
  world::RegionFile region;
  region.put_raw(0, 0, 0, 2, "");
  // 1'044'481 is one byte more than 255 sectors (255 × 4096 = 1'044'480), the most that the 8-bit
  // sector count can span.
  region.put_raw(1, 0, 1'044'481, 2, "x");
  region.put_raw(2, 0, 2, 5, "x");
  // Points slot 3 at sector 0xffff with a count of 1, far past the file's end.
  region.set_location(3, 0, 0x00ffff, 1);
  std::string bytes = region.bytes();
  // With z at 0 the slot equals cx, so the lambda takes cx as the slot.
  auto header = [&](int cx) {
    std::size_t offset = (be32(bytes, 4 * cx) >> 8) * 4096;
    return std::pair{be32(bytes, offset), static_cast<int>(bytes[offset + 4])};
  };
  EXPECT_EQ(header(0), (std::pair<std::uint32_t, int>{0, 2}));
  EXPECT_EQ(header(1), (std::pair<std::uint32_t, int>{1'044'481, 2}));
  EXPECT_EQ(header(2), (std::pair<std::uint32_t, int>{2, 5}));
  // Slot 3's entry sits at byte 12, and it reads as offset << 8 | count.
  EXPECT_EQ(be32(bytes, 12), 0x00ffff01u);

  testing::TempDir dir;
  // 8191 bytes is one byte short of two whole sectors.
  auto path = world::write_region_bytes(dir.path(), -1, 0, std::string(8191, '\0'));
  EXPECT_EQ(path.filename(), "r.-1.0.mca");
  EXPECT_EQ(std::filesystem::file_size(path), 8191u);
}

TEST(WorldBuilder, LevelDatVariants) {
  testing::TempDir dir;
  // An empty spawn_z leaves SpawnZ out of level.dat. make_world returns the region folder of the
  // dimensions/ layout.
  auto region = world::make_world(dir / "w", {.data_version = 2730, .spawn_x = 5, .spawn_z = {}});
  EXPECT_EQ(region, dir / "w" / "dimensions" / "minecraft" / "overworld" / "region");
  EXPECT_TRUE(std::filesystem::is_directory(region));
  // level.dat is gzipped by default, hence the inflate.
  NbtRoot level = read(inflate_all(read_file(dir / "w" / "level.dat")));
  const NbtValue* data = nbt_compound_get(level.compound, "Data");
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(data, "DataVersion")), 2730);
  EXPECT_EQ(nbt_value_as_int(nbt_compound_get(data, "SpawnX")), 5);
  EXPECT_EQ(nbt_compound_get(data, "SpawnZ"), nullptr);

  world::LevelDat doubles{
      .spawn_x = {},
      .spawn_z = {},
      .spawn = world::spawn_at(nbt::list({nbt::f64(-7.9), nbt::f64(64), nbt::f64(12.5)})),
      .gzipped = false};
  // The third argument set to true gives the legacy layout, with the region folder right under the
  // world folder.
  EXPECT_EQ(world::make_world(dir / "old", doubles, true), dir / "old" / "region");
  // gzipped = false writes level.dat uncompressed, so it parses without inflating.
  NbtRoot plain = read(read_file(dir / "old" / "level.dat"));
  const NbtValue* pos =
      nbt_compound_get(nbt_compound_get(nbt_compound_get(plain.compound, "Data"), "spawn"), "pos");
  EXPECT_EQ(std::get<double>((*nbt_value_as_list(pos))[0].data), -7.9);
}

TEST(WorldBuilder, CompactPackingStraddlesWords) {
  // Twelve 5-bit entries fill 60 bits; the thirteenth has its low 4 bits at the top of word 0
  // and its high bit at the bottom of word 1.
  std::vector<std::uint16_t> entries(14, 0);
  entries[0] = 1;
  entries[12] = 31;
  entries[13] = 2;
  // 14 entries at 5 bits are 70 bits, hence two words.
  auto words = world::pack_entries_compact(entries, 5);
  ASSERT_EQ(words.size(), 2u);
  // Entry 0 is the lowest bit. The low four bits of 31 (0xf) fill bits 60 to 63.
  EXPECT_EQ(static_cast<std::uint64_t>(words[0]), 0xf000000000000001ull);
  // Bit 0 holds the fifth bit of 31, and entry 13 (2) starts at bit 1: 1 | 4 = 5.
  EXPECT_EQ(words[1], 0x1 | 2 << 1);
  // Compact packing leaves no padding, so 4096 × 5 = 20480 bits is exactly 320 words.
  EXPECT_EQ(world::pack_entries_compact(std::vector<std::uint16_t>(4096, 0), 5).size(), 320u);
}

}  // namespace
}  // namespace brask::worldmap
