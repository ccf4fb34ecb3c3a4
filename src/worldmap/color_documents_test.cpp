#include "worldmap/color_documents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brask::worldmap {
namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

ColorTables load(std::int32_t data_version) {
  auto tables = load_color_document(select_color_document(data_version));
  EXPECT_TRUE(tables) << data_version << ": " << tables.error().text();
  return tables ? std::move(*tables) : ColorTables{};
}

bool knows(const ColorTables& tables, const std::string& block) {
  return tables.block_colors.contains("minecraft:" + block);
}

TEST(ColorDocuments, ChoiceAtEachBoundary) {
  struct Case {
    std::int32_t data_version;
    ColorDocumentKind kind;
    std::int32_t min;
  };
  using K = ColorDocumentKind;
  const Case cases[] = {
      {-5, K::Legacy, 0},
      {1343, K::Legacy, 0},
      {1450, K::Legacy, 0},
      {1451, K::NumericBiomes, 1451},
      {1900, K::NumericBiomes, 1451},
      {1901, K::NumericBiomes, 1901},
      {2200, K::NumericBiomes, 2200},
      {2504, K::NumericBiomes, 2504},
      {2730, K::NumericBiomes, 2681},
      {2833, K::NumericBiomes, 2681},
      {2834, K::NamedBiomes, 2834},
      {3079, K::NamedBiomes, 2834},
      {3080, K::NamedBiomes, 3080},
      {3207, K::NamedBiomes, 3207},
      {3939, K::NamedBiomes, 3207},
      {3940, K::NamedBiomes, 3940},
      {4536, K::NamedBiomes, 4536},
      {4764, K::NamedBiomes, 4764},
      {4883, K::NamedBiomes, 4883},
      {4998, K::NamedBiomes, 4998},
      {9999, K::NamedBiomes, 4998},
  };
  for (const Case& c : cases) {
    ColorDocument document = select_color_document(c.data_version);
    EXPECT_EQ(document.kind, c.kind) << c.data_version;
    EXPECT_EQ(document.min_data_version, c.min) << c.data_version;
    EXPECT_EQ(document.text.empty(), c.kind == K::Legacy) << c.data_version;
  }
}

TEST(ColorDocuments, EveryStoredDocumentLoads) {
  for (std::int32_t min : {1451, 1901, 2200, 2504, 2681}) {
    ColorTables tables = load(min);
    ASSERT_TRUE(tables.numeric_tints) << min;
    EXPECT_TRUE((*tables.numeric_tints)[1]) << min;  // plains
    EXPECT_TRUE(knows(tables, "stone")) << min;
  }
  for (std::int32_t min : {2834, 3080, 3207, 3940, 4536, 4764, 4883, 4998}) {
    ColorTables tables = load(min);
    EXPECT_TRUE(find_named_tint(tables, "minecraft:plains")) << min;
    EXPECT_TRUE(knows(tables, "deepslate")) << min;
    EXPECT_EQ(resolve_block_color(tables, "minecraft:water", {}).tint, TintKind::Water) << min;
  }
}

// Each document holds the blocks and biomes of the game versions it serves, so the boundaries
// show in what the map knows.
TEST(ColorDocuments, DocumentsFollowTheGameVersionsTheyServe) {
  EXPECT_FALSE(knows(load(1900), "bamboo"));
  EXPECT_TRUE(knows(load(1901), "bamboo"));
  EXPECT_FALSE(knows(load(2833), "mangrove_leaves"));
  EXPECT_TRUE(knows(load(3080), "mangrove_leaves"));
  EXPECT_FALSE(knows(load(3206), "cherry_leaves"));
  EXPECT_TRUE(knows(load(3207), "cherry_leaves"));
  // Dry foliage tints begin with the documents of 3940.
  EXPECT_EQ(find_named_tint(load(3939), "minecraft:plains")->dry_foliage, 0u);
  EXPECT_NE(find_named_tint(load(3940), "minecraft:plains")->dry_foliage, 0u);
  EXPECT_FALSE(knows(load(4535), "copper_chest"));
  EXPECT_TRUE(knows(load(4536), "copper_chest"));
}

// Every document knows the names of all the releases it is chosen for: a world saved just after
// a document's boundary and one saved just before the next both find their blocks and biomes,
// across renames and the 1.13 flattening. Each row names the first and the last document (by
// minimum DataVersion) that must know the name; every other document must not.
TEST(ColorDocuments, EveryDocumentHoldsTheNamesOfItsOwnReleases) {
  constexpr std::int32_t kNumbered[] = {1451, 1901, 2200, 2504, 2681};
  constexpr std::int32_t kNamed[] = {2834, 3080, 3207, 3940, 4536, 4764, 4883, 4998};
  constexpr std::int32_t kLast = 4998;
  struct Case {
    std::string block;
    std::int32_t first;
    std::int32_t last;
  };
  const Case blocks[] = {
      // Renamed: both names in the document whose range holds the rename (1.20.3).
      {"grass", 1451, 3207},
      {"short_grass", 3207, kLast},
      // Renamed at the first release the document of 2681 serves.
      {"grass_path", 1451, 2504},
      {"dirt_path", 2681, kLast},
      // The flattening: numeric variants became names of their own.
      {"oak_planks", 1451, kLast},
      {"white_wool", 1451, kLast},
      {"planks", 0, -1},
      {"wool", 0, -1},
      // One block added by the first release of each range that brought any.
      {"kelp", 1451, kLast},
      {"bamboo", 1901, kLast},
      {"bee_nest", 2200, kLast},
      {"crimson_nylium", 2504, kLast},
      {"amethyst_block", 2681, kLast},
      {"mangrove_leaves", 3080, kLast},
      {"chiseled_bookshelf", 3207, kLast},
      {"pale_oak_log", 3940, kLast},
      {"copper_chest", 4536, kLast},
      {"golden_dandelion", 4764, kLast},
  };
  std::vector<std::int32_t> all(std::begin(kNumbered), std::end(kNumbered));
  all.insert(all.end(), std::begin(kNamed), std::end(kNamed));
  for (std::int32_t min : all) {
    ColorTables tables = load(min);
    for (const Case& c : blocks) {
      EXPECT_EQ(knows(tables, c.block), c.first <= min && min <= c.last)
          << c.block << " in the document of " << min;
    }
  }
  const Case biomes[] = {
      {"windswept_hills", 2834, kLast},  // the 1.18 names
      {"meadow", 2834, kLast},
      {"mangrove_swamp", 3080, kLast},
      {"cherry_grove", 3207, kLast},
      {"pale_garden", 3940, kLast},
      {"mountains", 0, -1},
  };
  for (std::int32_t min : kNamed) {
    ColorTables tables = load(min);
    for (const Case& c : biomes) {
      EXPECT_EQ(find_named_tint(tables, "minecraft:" + c.block).has_value(),
                c.first <= min && min <= c.last)
          << c.block << " in the document of " << min;
    }
  }
  // Numeric biome ids never changed meaning, so every numbered table knows all of them, up to
  // the cave biomes of 1.17 (174, 175); the tables of worlds before 1.13 too.
  for (std::int32_t version : {1343, 1451, 1901, 2200, 2504, 2681}) {
    ColorTables tables = load(version);
    for (int id : {0, 44, 50, 127, 168, 170, 173, 174, 175}) {
      EXPECT_TRUE((*tables.numeric_tints)[static_cast<std::size_t>(id)])
          << "biome " << id << " at " << version;
    }
  }
}

// The commonest plant of a world saved between the documents' boundary and the rename of 1.20.3
// is "minecraft:grass": tinted green like the later "minecraft:short_grass", never white.
TEST(ColorDocuments, ShortGrassOfEitherNameIsTinted) {
  struct Case {
    std::int32_t data_version;
    std::string name;
  } cases[] = {{3218, "minecraft:grass"},       {3337, "minecraft:grass"},
               {3578, "minecraft:grass"},       {3700, "minecraft:short_grass"},
               {3953, "minecraft:short_grass"}, {2730, "minecraft:grass"},
               {1631, "minecraft:grass"}};
  for (const Case& c : cases) {
    ColorTables tables = load(c.data_version);
    ResolvedColor color = resolve_block_color(tables, c.name, {});
    EXPECT_EQ(color.tint, TintKind::Grass) << c.name << " at " << c.data_version;
    EXPECT_NE(color.rgb, 0xffffffu) << c.name << " at " << c.data_version;
  }
}

TEST(ColorDocuments, PerStateColoursOfTheStoredDocuments) {
  for (std::int32_t version : {1451, 2834, 4998}) {
    ColorTables tables = load(version);
    auto grass = [&](std::string snowy) {
      return resolve_block_color(tables, "minecraft:grass_block", Properties{{"snowy", snowy}});
    };
    EXPECT_EQ(grass("false").tint, TintKind::Grass) << version;
    EXPECT_EQ(grass("true").tint, TintKind::None) << version;
    EXPECT_NE(grass("true").rgb, grass("false").rgb) << version;
    auto furnace = [&](std::string lit) {
      return resolve_block_color(tables, "minecraft:furnace",
                                 Properties{{"facing", "west"}, {"lit", lit}})
          .rgb;
    };
    EXPECT_NE(furnace("true"), furnace("false")) << version;
  }
}

TEST(ColorDocuments, LegacyTablesHoldEveryDataValue) {
  ColorTables tables = load(1343);
  const auto& colors = tables.numeric_block_colors;
  EXPECT_EQ(colors.at(0).transparent, true);
  EXPECT_EQ(colors.at(1 << 4).rgb, 0x7d7d7du);
  EXPECT_EQ(colors.at(2 << 4).tint, TintKind::Grass);
  EXPECT_EQ(colors.at(9 << 4 | 7).water, true);
  for (int data = 0; data < 16; ++data) EXPECT_TRUE(colors.contains(17 << 4 | data)) << data;
  EXPECT_NE(colors.at(35 << 4 | 14).rgb, colors.at(35 << 4).rgb);  // red and white wool
  EXPECT_TRUE((*tables.numeric_tints)[6]);                         // swamp
  EXPECT_FALSE((*tables.numeric_tints)[255]);
}

}  // namespace
}  // namespace brask::worldmap
