// Worlds as the interface lists them: level.dat turned into JSON, and the saves folder's listing.
#include "content/levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
namespace nbt = testing::nbt;

Json parse_root(const nbt::Tag& root) {
  auto read = worldmap::read_nbt_root(nbt::document(root));
  EXPECT_TRUE(read) << read.error();
  return read ? nbt_to_json(read->compound) : Json();
}

TEST(LevelJson, EveryTagKindHasItsJsonForm) {
  struct Case {
    nbt::Tag tag;
    const char* json;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {nbt::i8(-1), "-1"},
      {nbt::i16(-300), "-300"},
      {nbt::i32(2147483647), "2147483647"},
      {nbt::i64(-9223372036854775807 - 1), "-9223372036854775808"},
      // A Float in its own shortest digits, not those of the double nearest to it.
      {nbt::f32(0.1f), "0.1"},
      {nbt::f32(nan), "null"},
      {nbt::f64(-std::numeric_limits<double>::infinity()), "null"},
      {nbt::f64(0.30000000000000004), "0.30000000000000004"},
      {nbt::text("Welt ünd 世界"), "\"Welt ünd 世界\""},
      {nbt::bytes({0, 1, 255}), R"({"__brask_byte_array":[0,1,255]})"},
      {nbt::ints({1, 2}), R"({"__brask_int_array":[0,0,0,1,0,0,0,2]})"},
      {nbt::ints({-2}), R"({"__brask_int_array":[255,255,255,254]})"},
      {nbt::longs({258}), R"({"__brask_long_array":[0,0,0,0,0,0,1,2]})"},
      {nbt::list({nbt::i32(1), nbt::i32(-1)}), "[1,-1]"},
      {nbt::list({}), "[]"},
      {nbt::list({nbt::list({nbt::text("a")})}), R"([["a"]])"},
      // Of repeated names the first counts, as for every other reader of NBT here.
      {nbt::compound({{"a", nbt::i8(1)}, {"b", nbt::compound({})}, {"a", nbt::i8(2)}}),
       R"({"a":1,"b":{}})"},
  };
  for (const auto& c : cases) {
    Json root = parse_root(nbt::compound({{"v", c.tag}}));
    EXPECT_EQ(root["v"].dump(), c.json);
  }
}

TEST(LevelJson, LevelDatGivesItsWholeRootWithTheSpawnPositionUnderTheIntArrayKey) {
  testing::TempDir dir;
  auto root = nbt::compound(
      // The name in the game's modified UTF-8: U+1F332 as two encoded surrogates.
      {{"Data", nbt::compound({{"LevelName", nbt::text("\xed\xa0\xbc\xed\xbc\xb2 New World")},
                               {"GameType", nbt::i32(1)},
                               {"allowCommands", nbt::i8(1)},
                               {"LastPlayed", nbt::i64(1700000000123)},
                               {"spawn", testing::world::spawn_at(nbt::ints({1, 64, -2}))}})}});
  testing::write_text(dir / "level.dat", testing::world::gzip(nbt::document(root, "root name")));
  auto level = read_level_dat(dir / "level.dat");
  ASSERT_TRUE(level) << level.error().display();
  EXPECT_EQ(level->dump(), R"({"Data":{"LevelName":"🌲 New World","GameType":1,"allowCommands":1,)"
                           R"("LastPlayed":1700000000123,"spawn":{"pos":{"__brask_int_array":)"
                           R"([0,0,0,1,0,0,0,64,255,255,255,254]}}}})");
}

TEST(LevelJson, DamagedOrOversizedLevelFilesFail) {
  testing::TempDir dir;
  const std::string document = nbt::document(nbt::compound({{"Data", nbt::compound({})}}));
  // A document of a few bytes that inflates past the cap: a long array of zeros.
  const std::string huge = nbt::document(
      nbt::compound({{"a", nbt::bytes(std::vector<std::uint8_t>(kLevelDatInflatedCap))}}));
  struct Case {
    const char* name;
    std::string bytes;
    ContentError::Kind kind;
  };
  const Case cases[] = {
      {"plain NBT", document, ContentError::Kind::NBTParse},
      {"cut gzip", testing::world::gzip(document).substr(0, 12), ContentError::Kind::NBTParse},
      {"not NBT", testing::world::gzip("\x08\x00\x00"), ContentError::Kind::NBTParse},
      {"too large", testing::world::gzip(huge), ContentError::Kind::NBTParse},
  };
  for (const auto& c : cases) {
    testing::write_text(dir / "level.dat", c.bytes);
    auto level = read_level_dat(dir / "level.dat");
    ASSERT_FALSE(level) << c.name;
    EXPECT_EQ(level.error().kind, c.kind) << c.name;
  }
  EXPECT_EQ(read_level_dat(dir / "missing.dat").error().kind, ContentError::Kind::Io);
}

TEST(LevelJson, TheSavesListingKeepsOnlyWorldFoldersWithAReadableLevelFile) {
  testing::TempDir dir;
  auto saves = dir / "saves";
  EXPECT_EQ(*list_levels(saves), Json::object());
  EXPECT_EQ(list_levels(dir / "gone" / "saves").error().kind, ContentError::Kind::Io);

  testing::world::make_world(saves / "Alpha", {});
  testing::world::make_world(dir / "elsewhere" / "Linked", {.data_version = 100});
  fs::create_directory_symlink(dir / "elsewhere" / "Linked", saves / "Linked");
  fs::create_directories(saves / "No level");
  testing::world::make_world(saves / "Broken", {.gzipped = false});
  testing::write_text(saves / "notes.txt", "not a world");
  testing::write_text(saves / "level.dat", testing::world::level_dat({}));

  auto levels = list_levels(saves);
  ASSERT_TRUE(levels);
  EXPECT_EQ(levels->size(), 2u);
  EXPECT_EQ((*levels)["Alpha"]["Data"]["DataVersion"], 3953);
  EXPECT_EQ((*levels)["Linked"]["Data"]["DataVersion"], 100);
}

// A compound of many entries costs time in proportion to them: a downloaded world's level.dat
// may hold a million names within the cap, and the listing still answers.
TEST(LevelJson, ACompoundOfAMillionNamesIsListed) {
  testing::TempDir dir;
  constexpr int kNames = 1'000'000;
  // Written byte by byte: the root compound holding "Data", a compound of Byte entries "k0",
  // "k1", ... with one name repeated at the end, whose first value stands.
  std::string document = std::string("\x0a\x00\x00\x0a\x00\x04", 6) + "Data";
  document.reserve(document.size() + kNames * 12);
  auto byte_entry = [&](const std::string& name, char value) {
    document += '\x01';
    document += static_cast<char>(name.size() >> 8);
    document += static_cast<char>(name.size() & 0xff);
    document += name;
    document += value;
  };
  for (int i = 0; i < kNames; ++i) byte_entry("k" + std::to_string(i), static_cast<char>(i % 100));
  byte_entry("k7", 101);
  document += std::string(2, '\0');
  ASSERT_LT(document.size(), kLevelDatInflatedCap);
  testing::write_text(dir / "saves" / "Many" / "level.dat", testing::world::gzip(document));

  auto levels = list_levels(dir / "saves");
  ASSERT_TRUE(levels) << levels.error().display();
  const Json& data = (*levels)["Many"]["Data"];
  ASSERT_EQ(data.size(), static_cast<size_t>(kNames));
  EXPECT_EQ(data.begin().key(), "k0");
  EXPECT_EQ(data.back(), (kNames - 1) % 100);
  EXPECT_EQ(data["k7"], 7);
}

}  // namespace
}  // namespace brask::content
