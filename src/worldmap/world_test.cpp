/*
 * Checks opening one dimension of a world that the test builder writes into a temporary folder.
 * The checks cover both folder layouts, the dimension ids allowed into paths, the error for each
 * kind of broken level.dat, and strings in the game's own encoding. They also cover the colour
 * tables picked by data version, how spawn coordinates are converted, and how MapCache evicts once
 * it holds eight worlds. Most checks compare the full error text, so any change to a message shows
 * up here.
 */
#include "worldmap/world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"
#include "worldmap/map_cache.hpp"

namespace brask::worldmap {
namespace {

namespace fs = std::filesystem;
namespace nbt = testing::nbt;
namespace world = testing::world;

class WorldEntries : public ::testing::Test {
 protected:
  // Returns "(opened)" on success and the error's text otherwise, so tests can compare messages as
  // plain strings.
  std::string open_error(const fs::path& folder, std::string_view dimension = kOverworld) {
    auto entry = open_world_entry(folder, dimension);
    if (entry) return "(opened)";
    return entry.error().text();
  }

  testing::TempDir dir_;
};

TEST_F(WorldEntries, LayoutsAndDimensions) {
  fs::path legacy = dir_ / "legacy";
  // The third argument set to true builds the legacy layout, which only has an overworld.
  fs::path region = world::make_world(legacy, {}, true);
  auto entry = open_world_entry(legacy, kOverworld);
  ASSERT_TRUE(entry) << entry.error().text();
  EXPECT_EQ((*entry)->region_folder, region);
  EXPECT_EQ(open_error(legacy, "minecraft:the_nether"),
            "unsupported: dimension minecraft:the_nether: this world uses the legacy layout and "
            "only has an overworld");

  fs::path modern = dir_ / "modern";
  world::make_world(modern, {});
  // Called a second time on the same folder, make_world adds the nether under dimensions/ next to
  // the overworld from the first call.
  region = world::make_world(modern, {}, false, "minecraft:the_nether");
  entry = open_world_entry(modern, "minecraft:the_nether");
  ASSERT_TRUE(entry) << entry.error().text();
  EXPECT_EQ((*entry)->region_folder, modern / "dimensions" / "minecraft" / "the_nether" / "region");
  EXPECT_EQ(open_error(modern, "minecraft:the_end"),
            "unsupported: dimension minecraft:the_end not found in world");

  // A missing folder and a regular file both give the same Io message.
  EXPECT_EQ(open_error(dir_ / "missing"),
            "i/o error: " + (dir_ / "missing").string() + " is not a directory");
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(open_error(dir_ / "file"),
            "i/o error: " + (dir_ / "file").string() + " is not a directory");
}

TEST_F(WorldEntries, DimensionsAreCheckedBeforeTheyBecomePaths) {
  // Rejected, in order: traversal, a ".." segment, an empty namespace or path, no colon, upper
  // case, a space, a slash in the namespace, an empty segment, a leading slash, ".." as the
  // namespace and a second colon.
  for (std::string_view dimension :
       {"minecraft:../../etc", "minecraft:a/../b", ":etc", "minecraft:", "overworld",
        "Minecraft:overworld", "minecraft:the nether", "mine/craft:x", "minecraft:a//b",
        "minecraft:/abs", "..:x", "minecraft:x:y"}) {
    EXPECT_FALSE(is_valid_dimension(dimension)) << dimension;
  }
  // The path may hold slashes, dots and hyphens, and the namespace may hold dots and hyphens.
  for (std::string_view dimension : {"minecraft:overworld", "my_mod:sky/upper-1.2", "a.b-c_d:e"}) {
    EXPECT_TRUE(is_valid_dimension(dimension)) << dimension;
  }
  world::make_world(dir_ / "w", {});
  // The world exists, yet the answer is "invalid argument" and not "not found": the id is refused
  // before any folder lookup.
  EXPECT_EQ(open_error(dir_ / "w", "minecraft:../../x"),
            "invalid argument: dimension minecraft:../../x is not a namespaced id");
}

TEST_F(WorldEntries, LevelDatFaults) {
  // Each case gets its own world and replaces its level.dat with the given bytes.
  auto with_level = [&](std::string_view name, const std::string& bytes) {
    fs::path folder = dir_ / std::string(name);
    world::make_world(folder, {});
    std::ofstream(folder / "level.dat", std::ios::binary | std::ios::trunc) << bytes;
    return open_error(folder);
  };
  auto data_only = [](nbt::Entries data) {
    return world::gzip(nbt::document(nbt::compound({{"Data", nbt::compound(data)}})));
  };
  // An uncompressed level.dat is refused, because gzip is required.
  EXPECT_EQ(with_level("plain", world::level_dat({.gzipped = false})),
            "region parse error: failed to decompress level.dat: invalid gzip header");
  EXPECT_EQ(with_level("cut", world::level_dat({}).substr(0, 20)),
            "region parse error: failed to decompress level.dat: invalid or truncated gzip data");
  // The inflated bytes hold a root tag id of 8 instead of a compound.
  EXPECT_EQ(with_level("not-nbt", world::gzip("\x08")),
            "invalid NBT data: expected root compound tag, found tag id 8");
  EXPECT_EQ(with_level("no-data", world::gzip(nbt::document(nbt::compound({})))),
            "invalid NBT data: level.dat missing Data compound");
  // A Data entry that is not a compound counts as missing.
  EXPECT_EQ(with_level("data-text",
                       world::gzip(nbt::document(nbt::compound({{"Data", nbt::text("x")}})))),
            "invalid NBT data: level.dat missing Data compound");
  // Spawn fields alone are not enough: DataVersion is required.
  EXPECT_EQ(with_level("no-version", data_only({{"SpawnX", nbt::i32(1)}})),
            "invalid NBT data: level.dat missing DataVersion");
  fs::path missing = dir_ / "no-level";
  world::make_world(missing, {});
  fs::remove(missing / "level.dat");
  // With no level.dat the OS error passes through as Io.
  EXPECT_EQ(open_error(missing), "i/o error: No such file or directory (os error 2)");
}

TEST(LevelData, StringsInTheGamesOwnFormRead) {
  // The game writes "\0" and characters beyond U+FFFF in its modified UTF-8: a world named
  // with an emoji must still open.
  auto level = read_level_data(world::gzip(nbt::document(nbt::compound(
      {{"Data", nbt::compound({{"LevelName", nbt::text("\xc0\x80\xed\xa0\xbc\xed\xbc\xb2")},
                               {"DataVersion", nbt::i32(3953)},
                               {"SpawnX", nbt::i32(7)}})}}))));
  ASSERT_TRUE(level) << level.error().text();
  // SpawnZ is absent, so it reads as 0.
  EXPECT_EQ(*level, (LevelData{3953, 7, 0}));
  // A lone 0xff byte is invalid in either encoding, so the read fails with an Nbt error.
  EXPECT_EQ(read_level_data(world::gzip(nbt::document(nbt::compound(
                                {{"Data", nbt::compound({{"LevelName", nbt::text("\xff")}})}}))))
                .error()
                .text(),
            "invalid NBT data: invalid string in NBT: invalid utf-8 sequence of 1 bytes from index "
            "0");
}

TEST_F(WorldEntries, ColourTablesFollowTheDataVersion) {
  auto tables_of = [&](std::int32_t data_version) {
    fs::path folder = dir_ / std::to_string(data_version);
    world::make_world(folder, {.data_version = data_version});
    auto entry = open_world_entry(folder, kOverworld);
    EXPECT_TRUE(entry) << entry.error().text();
    return entry ? (*entry)->tables : nullptr;
  };
  // Data version 1343 gets numeric block colours.
  auto legacy = tables_of(1343);
  EXPECT_FALSE(legacy->numeric_block_colors.empty());
  // 2730 gets numeric tints and no named tints, while 3953 gets named ones.
  auto numbered = tables_of(2730);
  EXPECT_TRUE(numbered->numeric_tints.has_value());
  EXPECT_TRUE(numbered->named_tints.empty());
  EXPECT_FALSE(tables_of(3953)->named_tints.empty());
  // Worlds of one document share its tables.
  EXPECT_EQ(tables_of(2700), numbered);
}

nbt::Tag doubles(std::vector<double> values) {
  std::vector<nbt::Tag> elements;
  for (double v : values) elements.push_back(nbt::f64(v));
  return nbt::list(elements);
}

// Cases: SpawnX as Int and SpawnZ as Short both read. Doubles truncate toward zero (-100.9 → -100,
// 20.7 → 20), and values past int32 clamp to its limits. NaN reads 0, floats truncate (-5.5 → -5),
// and longs keep their low 32 bits ((1 << 32) + 3 → 3). A one-element IntArray gives only x.
// Strings and LongArray give none, a text SpawnX falls back to spawn.pos, and empty Data gives
// none.
TEST(SpawnPosition, FromSpawnXZOrTheSpawnCompound) {
  struct Case {
    nbt::Entries data;
    std::optional<std::int32_t> x, z;
  } cases[] = {
      {{{"SpawnX", nbt::i32(-12)}, {"SpawnZ", nbt::i16(7)}}, -12, 7},
      {{{"spawn", world::spawn_at(doubles({-100.9, 64, 20.7}))}}, -100, 20},
      {{{"spawn", world::spawn_at(doubles({1e12, 64, -1e12}))}}, 2147483647, -2147483648},
      {{{"spawn", world::spawn_at(doubles({std::nan(""), 64, 3}))}}, 0, 3},
      {{{"spawn", world::spawn_at(nbt::list({nbt::f32(5.5f), nbt::f32(0), nbt::f32(-5.5f)}))}},
       5,
       -5},
      {{{"spawn",
         world::spawn_at(nbt::list({nbt::i64((1ll << 32) + 3), nbt::i64(0), nbt::i64(4)}))}},
       3,
       4},
      // Newer worlds write the position as three integers.
      {{{"spawn", world::spawn_at(nbt::ints({30, 70, -40}))}}, 30, -40},
      {{{"spawn", world::spawn_at(nbt::ints({30}))}}, 30, std::nullopt},
      {{{"spawn", world::spawn_at(nbt::list({nbt::text("1"), nbt::text("0"), nbt::text("2")}))}},
       std::nullopt,
       std::nullopt},
      {{{"spawn", world::spawn_at(nbt::longs({1, 2, 3}))}}, std::nullopt, std::nullopt},
      {{{"SpawnX", nbt::text("1")}, {"spawn", world::spawn_at(nbt::ints({8, 0, 9}))}}, 8, 9},
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto root = read_nbt_root(nbt::document(nbt::compound(c.data)));
    ASSERT_TRUE(root);
    // Index 0 is x and index 2 is z, the first and third elements of pos.
    EXPECT_EQ(read_spawn_position(root->compound, 0), c.x);
    EXPECT_EQ(read_spawn_position(root->compound, 2), c.z);
  }
}

TEST_F(WorldEntries, SpawnIsReadFromLevelDat) {
  world::make_world(dir_ / "w", {.spawn_x = std::nullopt,
                                 .spawn_z = std::nullopt,
                                 .spawn = world::spawn_at(doubles({10.5, 70, -3.5}))});
  auto entry = open_world_entry(dir_ / "w", kOverworld);
  ASSERT_TRUE(entry);
  // Truncation, not flooring: -3.5 gives -3, not -4.
  EXPECT_EQ((*entry)->spawn_x, 10);
  EXPECT_EQ((*entry)->spawn_z, -3);
  // No data version was given, so this is the builder's default.
  EXPECT_EQ((*entry)->data_version, 3953);
}

TEST_F(WorldEntries, MapCacheHoldsEightWorlds) {
  MapCache cache;
  std::vector<std::shared_ptr<WorldEntry>> first;
  // Eight worlds fill the cache to its limit.
  for (int i = 0; i < 8; ++i) {
    world::make_world(dir_ / std::to_string(i), {});
    auto entry =
        cache.entry({"inst", std::to_string(i), std::string(kOverworld)}, dir_ / std::to_string(i));
    ASSERT_TRUE(entry);
    first.push_back(*entry);
  }
  // The same key is the same entry.
  EXPECT_EQ(*cache.entry({"inst", "3", std::string(kOverworld)}, dir_ / "3"), first[3]);
  // A failure caches nothing.
  EXPECT_FALSE(cache.entry({"inst", "none", std::string(kOverworld)}, dir_ / "none"));
  EXPECT_EQ(cache.size(), 7u);  // the first in the map's order made room
  world::make_world(dir_ / "8", {});
  ASSERT_TRUE(cache.entry({"inst", "8", std::string(kOverworld)}, dir_ / "8"));
  EXPECT_EQ(cache.size(), 8u);
  // Key "1" survived the eviction, so it is still the first object.
  EXPECT_EQ(*cache.entry({"inst", "1", std::string(kOverworld)}, dir_ / "1"), first[1]);
  // Asking for the evicted world again rebuilds it, and "1", now first in order, makes room.
  auto rebuilt = cache.entry({"inst", "0", std::string(kOverworld)}, dir_ / "0");
  ASSERT_TRUE(rebuilt);
  // first[0] keeps the evicted object alive, and the rebuilt one is a new object.
  EXPECT_NE(*rebuilt, first[0]);
  EXPECT_EQ(cache.size(), 8u);
  // Rebuilding "0" evicted "1", so asking for "1" builds a fresh entry.
  EXPECT_NE(*cache.entry({"inst", "1", std::string(kOverworld)}, dir_ / "1"), first[1]);
}

}  // namespace
}  // namespace brask::worldmap
