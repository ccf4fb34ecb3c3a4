/*
 * Checks the numeric-format colour loaders on short texts: the keys, tints and flags of block
 * lines, the ids filled by biome lines, and the exact error text for each kind of faulty field.
 */
#include "worldmap/legacy_colors.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brask::worldmap {
namespace {

constexpr std::string_view kBiomes = "0;8eb971;71a74d;3f76e4\n";

TEST(LegacyColors, BlockLinesGetTintsAndFlagsFromTheirIds) {
  // Six lines with one repeated key leave five colours. The "\r\n" ending and the spaces around "
  // 8 " and " +1 " are accepted.
  auto tables = load_legacy_color_tables(
      "0;0;000000\n1;0;7d7d7d\r\n2;0;939393\n 8 ; +1 ;b0b0b0\n18;4;8c8c8c\n1;0;7e7e7e\n", kBiomes);
  ASSERT_TRUE(tables) << tables.error().text();
  const auto& colors = tables->numeric_block_colors;
  EXPECT_EQ(colors.size(), 5u);
  // The fields are the colour, the tint, then the transparent, water and foliage flags. Id 0 is
  // only transparent.
  EXPECT_EQ(colors.at(0), (ResolvedColor{0x000000, TintKind::None, true, false, false}));
  EXPECT_EQ(colors.at(16), (ResolvedColor{0x7e7e7e}));  // a repeated key keeps the last line
  EXPECT_EQ(colors.at(32), (ResolvedColor{0x939393, TintKind::Grass}));
  EXPECT_EQ(colors.at(8 << 4 | 1), (ResolvedColor{0xb0b0b0, TintKind::Water, false, true, false}));
  EXPECT_EQ(colors.at(18 << 4 | 4),
            (ResolvedColor{0x8c8c8c, TintKind::Foliage, false, false, true}));
  EXPECT_TRUE(tables->block_colors.empty());
  EXPECT_TRUE(tables->named_tints.empty());
}

TEST(LegacyColors, BiomeLinesFillTheirIds) {
  // The "extra" field after water is ignored, id 300 is parsed but not stored, and tints[1] stays
  // unset.
  auto tables = load_legacy_color_tables("", "0;8eb971;71a74d;3f76e4\n+5; 1 ;2;3;extra\n300;1;2;3");
  ASSERT_TRUE(tables) << tables.error().text();
  const auto& tints = *tables->numeric_tints;
  EXPECT_EQ(tints[0], (BiomeTint{0x8eb971, 0x71a74d, 0x3f76e4, 0}));
  EXPECT_EQ(tints[5], (BiomeTint{1, 2, 3, 0}));
  EXPECT_FALSE(tints[1]);
}

TEST(LegacyColors, EachFaultHasItsText) {
  struct Case {
    std::string_view blocks;
    std::string_view biomes;
    std::string error;
  };
  const Case cases[] = {
      {"1;0;7d7d7d\n\n2;0;939393\n", kBiomes, "csv line 1 invalid block id"},
      {"x;0;7d7d7d", kBiomes, "csv line 0 invalid block id"},
      {"65536;0;7d7d7d", kBiomes, "csv line 0 invalid block id"},
      {"1", kBiomes, "csv line 0 missing block data"},
      {"1;-1;7d7d7d", kBiomes, "csv line 0 invalid block data"},
      {"1;0", kBiomes, "colors.csv line 0 missing color"},
      {"1;0;zz", kBiomes, "colors.csv line 0 invalid hex 'zz'"},
      {"1;0; 7d7d7d", kBiomes, "colors.csv line 0 invalid hex ' 7d7d7d'"},  // not trimmed
      {"", "0;1;2;3\nx;1;2;3", "csv line 1 invalid biome id"},
      {"", "0", "biome_colors.csv line 0 missing grass"},
      {"", "0;1", "biome_colors.csv line 0 missing foliage"},
      {"", "0;1;2", "biome_colors.csv line 0 missing water"},
      {"", "0;1;2; zz ", "biome_colors.csv line 0 invalid water color 'zz'"},
      {"", "0;g;2;3", "biome_colors.csv line 0 invalid grass color 'g'"},
  };
  for (const Case& c : cases) {
    auto tables = load_legacy_color_tables(c.blocks, c.biomes);
    ASSERT_FALSE(tables) << c.blocks << " / " << c.biomes;
    EXPECT_EQ(tables.error().text(), "color mapping error: " + c.error);
  }
}

}  // namespace
}  // namespace brask::worldmap
