// The chunk reader that walks the bytes must make of every document, sound or damaged, exactly
// what the tree reader and `parse_chunk` make of it.

#include <gtest/gtest.h>

#include <random>

#include "support/world_builder.hpp"
#include "worldmap/chunk.hpp"

namespace brask::worldmap {
namespace {

namespace nbt = testing::nbt;
namespace world = testing::world;

// Whether both readers agree; on a difference, what each said.
::testing::AssertionResult same_reading(std::string_view document) {
  // The tree reader's error is only a text, so it is wrapped as an Nbt-kind WorldMapError; both
  // paths then give the same type and can be compared with ==.
  auto root = read_nbt_root(document);
  // The same world DataVersion, 1500, goes to both readers, so any difference can only come from
  // how the bytes were read.
  std::expected<Chunk, WorldMapError> from_tree =
      root ? parse_chunk(*root, 1500)
           : std::expected<Chunk, WorldMapError>(
                 std::unexpected(WorldMapError{WorldMapError::Kind::Nbt, root.error()}));
  auto streamed = read_chunk(document, 1500);
  // One side giving a chunk and the other an error is a disagreement, whatever the chunk or error
  // holds.
  if (from_tree.has_value() != streamed.has_value()) {
    return ::testing::AssertionFailure()
           << "tree: " << (from_tree ? "a chunk" : from_tree.error().text())
           << "; stream: " << (streamed ? "a chunk" : streamed.error().text());
  }
  // When both fail, the errors must be equal in kind and text, not merely both present.
  if (!from_tree) {
    if (from_tree.error() == streamed.error()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "tree: " << from_tree.error().text() << "; stream: " << streamed.error().text();
  }
  // When both succeed, the comparison rests on Chunk's equality over every field.
  if (*from_tree == *streamed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the chunks differ";
}

// The section has four palette entries, two of them with properties, and two biomes. Every seventh
// block index gets a palette index shifted by `seed`, so sections with different seeds differ.
// With seed 1, i = 0 puts stone at (0, 0, 0), and i = 14 puts water at x 14.
world::Section varied_section(int y, int seed) {
  world::Section section{
      .y = y,
      .palette = {{"minecraft:air"},
                  {"minecraft:stone"},
                  {"minecraft:oak_stairs", {{"facing", "north"}, {"waterlogged", "true"}}},
                  {"minecraft:water", {{"level", "0"}}}},
      .biome_palette = {"minecraft:plains", "minecraft:desert"}};
  for (int i = 0; i < 4096; i += 7) section.set(i % 16, i / 256, (i / 16) % 16, (i + seed) % 4);
  // A single biome cell is set to the second biome, so the biome data is not all zeros.
  section.set_biome(1, 2, 3, 1);
  return section;
}

// There is one sound document per layout. The sectioned chunk has yPos -4 and sections out of
// order. One palette Level chunk has 1024 integer biomes, and another has no biomes and
// DataVersion 1631. One numeric Level chunk has 256 byte biomes, and another has 1030 bytes, which
// are read as integers with a partial group left over.
std::vector<std::string> sound_documents() {
  std::vector<std::string> out;
  out.push_back(nbt::document(world::sectioned_chunk(
      3, -2, -4, {varied_section(-4, 1), varied_section(5, 2), varied_section(-1, 3)})));
  out.push_back(nbt::document(world::palette_level_chunk(
      1, 2, {varied_section(0, 1), varied_section(16, 2)}, std::vector<std::int32_t>(1024, 4))));
  out.push_back(
      nbt::document(world::palette_level_chunk(1, 2, {varied_section(3, 1)}, std::nullopt, 1631)));
  world::NumericSection numeric{.y = 2};
  // One block is set in an otherwise empty numeric section.
  numeric.set(1, 2, 3, 9, 5);
  out.push_back(nbt::document(
      world::numeric_level_chunk(-7, 9, {numeric}, {.bytes = std::vector<std::uint8_t>(256, 4)})));
  out.push_back(nbt::document(
      world::numeric_level_chunk(0, 0, {numeric}, {.bytes = std::vector<std::uint8_t>(1030, 1)})));
  return out;
}

// Each layout must give an equal chunk from both readers.
TEST(ChunkStream, SoundDocumentsOfEveryLayout) {
  for (const std::string& document : sound_documents()) EXPECT_TRUE(same_reading(document));
}

TEST(ChunkStream, OddButReadableShapes) {
  const nbt::Tag stone = nbt::compound({{"Name", nbt::text("minecraft:stone")}});
  // The section's Y appears twice, as a Byte 1 and then a Byte 7. Only the first counts, so both
  // readers must place the section at 1.
  const nbt::Tag sections = nbt::list_of(
      10, {nbt::compound({{"Y", nbt::i8(1)},
                          {"block_states", nbt::compound({{"palette", nbt::list_of(10, {stone})}})},
                          {"Y", nbt::i8(7)}})});
  // A Level section with both "Palette" and "Blocks" sets both section flags at once.
  const nbt::Tag level_sections = nbt::list_of(
      10, {nbt::compound({{"Y", nbt::i32(2)},
                          {"Palette", nbt::list_of(10, {stone})},
                          {"Blocks", nbt::bytes(std::vector<std::uint8_t>(4096, 1))}})});
  const nbt::Entries position = {{"xPos", nbt::i32(1)}, {"zPos", nbt::i32(2)}};
  // This puts xPos 1 and zPos 2 in front, so each case lists only what it varies.
  auto with = [&](nbt::Entries entries) {
    nbt::Entries all = position;
    all.insert(all.end(), entries.begin(), entries.end());
    return nbt::document(nbt::compound(all));
  };
  // When the first "sections" is an Int, the stream skips it but marks the name taken, so the real
  // list after it is passed over too. An xPos held as text leaves the position unread, and the
  // later Int xPos is ignored. yPos is given as a Long of 2^32 and as a Short, and DataVersion as
  // a String that read_int skips.
  const std::string documents[] = {
      // Repeated names: the first counts.
      with({{"yPos", nbt::i32(0)}, {"sections", sections}, {"sections", nbt::i32(3)}}),
      with({{"sections", nbt::i32(3)}, {"sections", sections}, {"yPos", nbt::i32(0)}}),
      nbt::document(nbt::compound({{"xPos", nbt::text("1")},
                                   {"xPos", nbt::i32(1)},
                                   {"zPos", nbt::i32(1)},
                                   {"yPos", nbt::i32(0)},
                                   {"sections", sections}})),
      // Integers of every width, and a DataVersion that is not one.
      with(
          {{"yPos", nbt::i64(1ll << 32)}, {"DataVersion", nbt::text("x")}, {"sections", sections}}),
      with({{"yPos", nbt::i16(-1)}, {"DataVersion", nbt::i8(3)}, {"sections", sections}}),
      // Sections that are not compounds, and palettes of the wrong kind.
      with({{"yPos", nbt::i32(0)}, {"sections", nbt::list_of(3, {nbt::i32(1), nbt::i32(2)})}}),
      with({{"yPos", nbt::i32(0)},
            {"sections",
             nbt::list_of(
                 10, {nbt::compound(
                          {{"block_states", nbt::i32(1)}, {"Palette", nbt::list_of(10, {stone})}}),
                      nbt::compound(
                          {{"Palette", nbt::list_of(8, {nbt::text("x")})},
                           {"BlockStates", nbt::bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})},
                           {"biomes",
                            nbt::compound({{"palette", nbt::list_of(3, {nbt::i32(1)})}})}})})}}),
      with({{"yPos", nbt::i32(0)},
            {"sections",
             nbt::list_of(
                 10, {nbt::compound(
                         {{"block_states",
                           nbt::compound(
                               {{"palette", nbt::list_of(10, {nbt::compound({{"Name", nbt::i32(1)},
                                                                             {"Properties",
                                                                              nbt::text("p")}})})},
                                {"data", nbt::ints({1, 2})}})}})})}}),
      // The "Level" layouts: position from "Level", formats, biomes of each kind.
      nbt::document(nbt::compound({{"Level", nbt::compound({{"xPos", nbt::i32(4)},
                                                            {"zPos", nbt::i32(5)},
                                                            {"Sections", level_sections},
                                                            {"Biomes", nbt::ints({})}})}})),
      nbt::document(nbt::compound({{"Level", nbt::compound({{"xPos", nbt::i32(4)},
                                                            {"zPos", nbt::i32(5)},
                                                            {"Sections", nbt::list_of(0, {})},
                                                            {"Biomes", nbt::text("b")}})},
                                   {"Level", nbt::i32(1)}})),
      nbt::document(nbt::compound({{"Level", nbt::i32(1)}})),
      nbt::document(nbt::compound(
          {{"zPos", nbt::i32(1)},
           {"Level", nbt::compound({{"xPos", nbt::i32(4)}, {"Sections", level_sections}})}})),
      // Nothing to read.
      nbt::document(nbt::compound({})),
      nbt::document(nbt::compound({}), "named root"),
  };
  // Only agreement is asserted; several of these documents fail in both readers.
  for (const std::string& document : documents) EXPECT_TRUE(same_reading(document));
}

TEST(ChunkStream, DamagedDocumentsFailAlike) {
  // The generator has a fixed seed, so a failing byte position repeats from run to run.
  std::mt19937 random(11);
  for (const std::string& document : sound_documents()) {
    // Cut short anywhere.
    for (std::size_t size = 0; size < document.size(); size += 1 + size / 40) {
      // The cut points step one byte at a time below 40 and more widely after that: from 40 the
      // step is 2, and from 80 it is 3.
      EXPECT_TRUE(same_reading(document.substr(0, size))) << "cut at " << size;
    }
    // One byte changed anywhere.
    for (int i = 0; i < 300; ++i) {
      std::string damaged = document;
      std::size_t at = random() % damaged.size();
      // The new byte can equal the old one, which leaves a sound document that must still agree.
      damaged[at] = static_cast<char>(random());
      EXPECT_TRUE(same_reading(damaged)) << "byte " << at;
    }
  }
  // Text that is not UTF-8, where it is kept and where it is passed over.
  std::string bad("\xff\xfe", 2);
  // "Status" is a name the stream does not keep, so its text is only skipped. Even so, both
  // readers must judge the bytes alike.
  EXPECT_TRUE(same_reading(nbt::document(nbt::compound({{"Status", nbt::text(bad)}}))));
  // The bad bytes here form an entry name, read through the same string reader.
  EXPECT_TRUE(same_reading(nbt::document(nbt::compound({{bad, nbt::i32(1)}}))));
  EXPECT_TRUE(same_reading(nbt::document(nbt::compound({}), bad)));
  // Nesting beyond the reader's limit inside a part that is passed over.
  nbt::Tag deep = nbt::i32(1);
  // Each pass wraps the previous tag in a one-element list of its own id. kMaxNbtDepth + 2 levels
  // go past the limit inside "Heightmaps", which the stream only skips, so skipping must enforce
  // the depth too.
  for (int i = 0; i < kMaxNbtDepth + 2; ++i) deep = nbt::list_of(deep.id, {deep});
  EXPECT_TRUE(same_reading(nbt::document(nbt::compound({{"Heightmaps", deep}}))));
  // A lone String tag id stands where the root compound is required.
  EXPECT_TRUE(same_reading("\x08"));
  // The empty document fails at the first tag byte in both readers.
  EXPECT_TRUE(same_reading(""));
}

}  // namespace
}  // namespace brask::worldmap
