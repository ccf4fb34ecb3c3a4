/*
 * Tests parse_chunk on documents built by the world builder and read by read_nbt_root, across the
 * sectioned, Level palette and Level numeric layouts. The tests cover biome kinds, refused chunks,
 * the position fallback to "Level" and palette block states. They also decode packed arrays
 * through PackedArray, block_at, biome_at, block_index_at and is_compact_block_states. The helpers
 * record a failure themselves and return an empty value, so a test keeps running after a bad read.
 */
#include "worldmap/chunk.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/world_builder.hpp"

namespace brask::worldmap {
namespace {

namespace nbt = testing::nbt;
namespace world = testing::world;

// On a read error the EXPECT fails the test, and an empty NbtRoot lets the caller go on.
NbtRoot root_of(const nbt::Tag& chunk) {
  auto root = read_nbt_root(nbt::document(chunk));
  EXPECT_TRUE(root) << root.error();
  return root ? std::move(*root) : NbtRoot{};
}

Chunk parse(const nbt::Tag& chunk, std::int32_t world_data_version = 0) {
  auto parsed = parse_chunk(root_of(chunk), world_data_version);
  EXPECT_TRUE(parsed) << parsed.error().text();
  return parsed ? std::move(*parsed) : Chunk{};
}

// A chunk that parses returns "(parsed)", so it shows as a mismatch against the expected error
// text.
std::string parse_error(const nbt::Tag& chunk) {
  auto parsed = parse_chunk(root_of(chunk));
  if (parsed) return "(parsed)";
  return parsed.error().text();
}

std::vector<std::int32_t> section_ys(const Chunk& chunk) {
  std::vector<std::int32_t> ys;
  for (const ChunkSection& section : chunk.sections) ys.push_back(section.y);
  return ys;
}

// A one-entry palette with no data makes every block in the section stone.
world::Section stone_at(int y) { return {.y = y, .palette = {{"minecraft:stone"}}}; }

TEST(ParseChunk, SectionedLayoutIsIndexedFromYPos) {
  // With yPos -4, the section at -5 lies below min_y and is dropped. The gaps between -4 and 3 are
  // filled with empty sections, and each sits at index y - min_y.
  Chunk chunk = parse(
      world::sectioned_chunk(3, -2, -4, {stone_at(3), stone_at(-2), stone_at(-4), stone_at(-5)}));
  EXPECT_EQ(chunk.format, ChunkFormat::Sectioned);
  EXPECT_EQ(chunk.x, 3);
  EXPECT_EQ(chunk.z, -2);
  EXPECT_EQ(chunk.min_y, -4);
  EXPECT_EQ(section_ys(chunk), (std::vector<std::int32_t>{-4, -3, -2, -1, 0, 1, 2, 3}));
  // Here y + 4 is y - min_y, so the empty filler sections sit at 1, 3, 4, 5 and 6.
  for (int y : {-3, -1, 0, 1, 2}) EXPECT_TRUE(chunk.sections[y + 4].palette.empty()) << y;
  EXPECT_EQ(chunk.sections[0].palette[0].name, "minecraft:stone");
  EXPECT_EQ(chunk.sections[7].palette[0].name, "minecraft:stone");
}

TEST(ParseChunk, LevelLayoutsKeepSectionsZeroToFifteen) {
  // In the Level layout, sections 16 and -1 fall outside 0 to 15 and are dropped. Of 0 and 2, the
  // gap at 1 is filled, giving 0, 1, 2.
  Chunk chunk = parse(
      world::palette_level_chunk(1, 2, {stone_at(16), stone_at(2), stone_at(-1), stone_at(0)}));
  EXPECT_EQ(chunk.format, ChunkFormat::LevelPalette);
  EXPECT_EQ(chunk.min_y, 0);
  EXPECT_EQ(section_ys(chunk), (std::vector<std::int32_t>{0, 1, 2}));

  world::NumericSection numeric{.y = 1};
  numeric.set(0, 0, 0, 1);
  Chunk old = parse(
      world::numeric_level_chunk(-7, 9, {numeric}, {.bytes = std::vector<std::uint8_t>(256, 4)}));
  EXPECT_EQ(old.format, ChunkFormat::LevelNumeric);
  // The single numeric section at Y 1 gets a filler at 0 in front of it.
  EXPECT_EQ(section_ys(old), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(old.x, -7);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(old.biomes).size(), 256u);
}

TEST(ParseChunk, LevelBiomesByKind) {
  auto biomes_of = [](const world::NumericBiomes& biomes) {
    return parse(world::numeric_level_chunk(0, 0, {world::NumericSection{}}, biomes)).biomes;
  };
  // An int array is kept as ints. An empty int array and no biomes both give monostate, and 1023
  // bytes stay bytes.
  EXPECT_EQ(std::get<std::vector<std::int32_t>>(biomes_of({.ints = std::vector<std::int32_t>{7}})),
            std::vector<std::int32_t>{7});
  EXPECT_TRUE(
      std::holds_alternative<std::monostate>(biomes_of({.ints = std::vector<std::int32_t>{}})));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(biomes_of({})));
  EXPECT_EQ(
      std::get<std::vector<std::uint8_t>>(biomes_of({.bytes = std::vector<std::uint8_t>(1023, 1)}))
          .size(),
      1023u);
  // A longer byte array holds big-endian integers; a trailing partial group is dropped.
  std::vector<std::uint8_t> bytes(1026, 0);
  // Byte 3 is the low byte of the first big-endian group (bytes 0 to 3), so ints[0] is 5.
  bytes[3] = 5;
  // Byte 1023 closes the 256th group (bytes 1020 to 1023). Bytes 1024 and 1025 form a partial
  // group that is dropped, so there are 256 ints.
  bytes[1023] = 9;
  auto ints = std::get<std::vector<std::int32_t>>(biomes_of({.bytes = bytes}));
  EXPECT_EQ(ints.size(), 256u);
  EXPECT_EQ(ints[0], 5);
  EXPECT_EQ(ints[255], 9);
}

TEST(ParseChunk, UnreadableChunks) {
  // The empty "sections" list makes the chunk count as the sectioned layout, so the error comes
  // from the position fields.
  auto sectioned = [](nbt::Entries entries) {
    entries.emplace_back("sections", nbt::list_of(10, {}));
    return nbt::compound(entries);
  };
  struct Case {
    nbt::Tag chunk;
    std::string error;
  } cases[] = {
      {nbt::compound({{"Status", nbt::text("full")}}),
       "invalid NBT data: chunk format not recognized"},
      {nbt::compound({{"Level", nbt::compound({{"xPos", nbt::i32(0)}})}}),
       "invalid NBT data: chunk format not recognized"},
      {sectioned({{"zPos", nbt::i32(0)}, {"yPos", nbt::i32(0)}}),
       "invalid NBT data: chunk missing xPos"},
      {sectioned({{"xPos", nbt::i32(0)}, {"yPos", nbt::i32(0)}}),
       "invalid NBT data: chunk missing zPos"},
      {sectioned({{"xPos", nbt::text("0")}, {"zPos", nbt::i32(0)}, {"yPos", nbt::i32(0)}}),
       "invalid NBT data: chunk missing xPos"},
      {sectioned({{"xPos", nbt::i32(0)}, {"zPos", nbt::i32(0)}}),
       "invalid NBT data: chunk missing yPos"},
      // yPos and section Y size the section index: values outside the game's range are refused.
      {sectioned({{"xPos", nbt::i32(0)}, {"zPos", nbt::i32(0)}, {"yPos", nbt::i32(-2147483647)}}),
       "invalid NBT data: chunk yPos -2147483647 out of range"},
      {sectioned({{"xPos", nbt::i32(0)}, {"zPos", nbt::i32(0)}, {"yPos", nbt::i32(65)}}),
       "invalid NBT data: chunk yPos 65 out of range"},
      {world::sectioned_chunk(0, 0, -4, {stone_at(0), {.y = 127}}),
       "invalid NBT data: chunk section Y 127 out of range"},
  };
  // The texts must match exactly. Afterwards, yPos -64 with sections up to 64 inclusive gives 129
  // sections.
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.chunk), c.error);
  // The widest range the game uses is accepted.
  EXPECT_EQ(parse(world::sectioned_chunk(0, 0, -64, {stone_at(-64), stone_at(64)})).sections.size(),
            129u);
}

TEST(ParseChunk, PositionFallsBackToLevel) {
  nbt::Tag level = nbt::compound(
      {{"xPos", nbt::i32(4)}, {"zPos", nbt::i32(5)}, {"Sections", nbt::list_of(10, {})}});
  // The root xPos is a Long of 2^32 + 1, which reads as 1 and still wins over "Level". The root
  // has no zPos, so z comes from "Level" as 5.
  Chunk chunk = parse(nbt::compound({{"xPos", nbt::i64((1ll << 32) + 1)}, {"Level", level}}));
  EXPECT_EQ(chunk.x, 1);
  EXPECT_EQ(chunk.z, 5);
}

TEST(ParseChunk, BlockStatesAndProperties) {
  nbt::Tag palette_element =
      nbt::compound({{"Name", nbt::text("minecraft:oak_stairs")},
                     {"Properties", nbt::compound({{"waterlogged", nbt::text("true")},
                                                   {"level", nbt::i32(3)},
                                                   {"facing", nbt::text("north")}})}});
  auto root = read_nbt_root(nbt::document(palette_element));
  ASSERT_TRUE(root);
  // The Int property "level" is dropped, and the string properties keep their order.
  BlockState state = parse_block_state(root->compound);
  EXPECT_EQ(state.name, "minecraft:oak_stairs");
  EXPECT_EQ(state.properties, (std::vector<std::pair<std::string, std::string>>{
                                  {"waterlogged", "true"}, {"facing", "north"}}));
  // A value that is not a compound gives a state with an empty name.
  EXPECT_EQ(parse_block_state(NbtValue{std::int32_t{3}}).name, "");
}

TEST(PackedArrays, BitsFollowTheArrayLength) {
  ChunkSection section{.palette = {{"a"}, {"b"}, {"c"}}};
  section.block_data.assign(256, 0);
  section.block_data[1] = 0x2ull << 4;  // block index 17: word 1, bits 4 to 7
  // The bit width comes from the word count. 256 words × 64 bits / 4096 entries gives 4 bits. 342
  // words fit 12 entries per word, so 5 bits. 820 words fit 5 entries per word, so 12 bits.
  EXPECT_EQ(PackedArray(section.block_data, 4096).bits(), 4u);
  // Arguments (1, 0, 1) are block index 17, whose value 2 is "c". Index 16, at (0, 0, 1), is still
  // 0, which is "a".
  EXPECT_EQ(block_at(section, 1, 0, 1)->name, "c");
  EXPECT_EQ(block_at(section, 0, 0, 1)->name, "a");
  EXPECT_EQ(PackedArray(std::vector<std::uint64_t>(342), 4096).bits(), 5u);
  EXPECT_EQ(PackedArray(std::vector<std::uint64_t>(820), 4096).bits(), 12u);
  // A value beyond the palette, and an empty palette, give no block.
  section.block_data[0] = 0x3;
  // Value 3 has no entry in a three-entry palette.
  EXPECT_EQ(block_at(section, 0, 0, 0), nullptr);
  EXPECT_EQ(block_at(ChunkSection{}, 0, 0, 0), nullptr);
  // No data: every block is the first palette entry.
  EXPECT_EQ(block_at(ChunkSection{.palette = {{"only"}}}, 5, 5, 5)->name, "only");
  // More than 64 bits per entry cannot be decoded: the blocks are absent.
  ChunkSection wide{.palette = {{"a"}}, .block_data = std::vector<std::uint64_t>(4160, 0)};
  // 4160 words for 4096 entries would be 65 bits each.
  EXPECT_EQ(block_at(wide, 0, 0, 0), nullptr);

  ChunkSection biomes{.biome_palette = {"p", "q", "r"}, .biome_data = {0, 0}};
  // Two words for 64 cells give 2 bits, 32 cells per word.
  EXPECT_EQ(PackedArray(biomes.biome_data, 64).bits(), 2u);
  biomes.biome_data[1] = 0x2ull << 2;  // cell 33: word 1 (32 per word), bits 2 to 3
  // Block coordinates (4, 8, 0) fall in cell 33, which holds 2, "r".
  EXPECT_EQ(*biome_at(biomes, 4, 8, 0), "r");
  EXPECT_EQ(*biome_at(biomes, 0, 0, 0), "p");
  biomes.biome_data.assign(65, 0);
  // 65 words for 64 cells would be 65 bits per cell, so nothing decodes.
  EXPECT_EQ(biome_at(biomes, 0, 0, 0), nullptr);
}

TEST(PackedArrays, CompactLayoutIsDetected) {
  struct Case {
    std::size_t words;
    std::int32_t data_version;
    bool compact;
  } cases[] = {
      {320, 1631, true},   {320, 3953, true},   {342, 3953, false}, {256, 1631, true},
      {256, 3953, false},  {768, 2586, true},   {820, 2586, false}, {0, 1631, false},
      {1024, 2586, false}, {2048, 2586, false},
  };
  // The word count alone does not decide the layout. For example, 256 words are compact at 1631
  // but not at 3953, and 0 words never are.
  for (const Case& c : cases) {
    EXPECT_EQ(is_compact_block_states(c.words, c.data_version), c.compact)
        << c.words << " words, DataVersion " << c.data_version;
  }
}

TEST(PackedArrays, StraddlingPaletteOfOlderWorldsDecodes) {
  // Worlds of 1.13 to 1.15 pack 5-bit entries across word boundaries.
  world::Section section{.y = 4};
  // Twenty palette entries need 5 bits. Straddled, 4096 × 5 / 64 = 320 words. At 12 per word, 4096
  // entries take 342 words.
  for (int i = 0; i < 20; ++i) section.palette.push_back({"minecraft:block_" + std::to_string(i)});
  std::mt19937 random(7);
  section.blocks.resize(4096);
  for (auto& block : section.blocks) block = static_cast<std::uint16_t>(random() % 20);
  for (std::int32_t data_version : {1631, 3000}) {
    Chunk chunk = parse(world::palette_level_chunk(0, 0, {section}, {}, data_version));
    // Level layouts start at Y 0, so section Y 4 sits at index 4.
    const ChunkSection& parsed = chunk.sections[4];
    EXPECT_EQ(parsed.block_data.size(), data_version < 2529 ? 320u : 342u);
    int wrong = 0;
    for (int ly = 0; ly < 16; ++ly) {
      for (int lz = 0; lz < 16; ++lz) {
        for (int lx = 0; lx < 16; ++lx) {
          auto index = block_index_at(parsed, lx, ly, lz);
          // A missing index counts as wrong, like a mismatched one.
          wrong += !index || *index != section.blocks[world::block_index(lx, ly, lz)];
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "DataVersion " << data_version;
  }
}

}  // namespace
}  // namespace brask::worldmap
