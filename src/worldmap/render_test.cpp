/*
 * Checks the shading pass and biome tinting on hand-built pixel buffers, then builds small worlds
 * on disk with the support builders and checks what render_map_image draws from them. Each world
 * case writes one region file of chunks and opens it through open_world_entry. It then compares
 * pixels with colours taken from the same colour tables the renderer uses, so most golden values
 * follow the tables instead of fixed numbers. The pixel helper reads every RGBA result, and it
 * also checks that transparent pixels are fully zero and opaque ones have alpha 255.
 */
#include "worldmap/render.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"

namespace brask::worldmap {
namespace {

namespace fs = std::filesystem;
namespace nbt = testing::nbt;
namespace world = testing::world;

// A pixel's colour, or none when it is transparent.
std::optional<std::uint32_t> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                   std::uint32_t px, std::uint32_t pz) {
  // Four bytes per pixel in rows of `width` pixels: pixel (2, 1) of a 3-wide image starts at byte
  // 4 × (1 × 3 + 2) = 20.
  const std::size_t i = 4 * (static_cast<std::size_t>(pz) * width + px);
  // Transparency is alpha 0 with every colour byte zeroed, and anything else must be fully opaque,
  // so these expectations catch partly transparent or dirty output.
  if (rgba[i + 3] == 0) {
    EXPECT_EQ(rgba[i] | rgba[i + 1] | rgba[i + 2], 0);
    return std::nullopt;
  }
  EXPECT_EQ(rgba[i + 3], 255);
  // Repacks the channels as 0xRRGGBB so results compare directly with the colour tables' values.
  return std::uint32_t{rgba[i]} << 16 | std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2];
}

std::optional<std::uint32_t> pixel(const MapImage& image, std::uint32_t px, std::uint32_t pz) {
  return pixel(image.rgba, image.width, px, pz);
}

TEST(BiomeTint, ChannelsAreScaledByTheBiomeColour) {
  // With an empty BiomeTint each kind falls back to its default: 0xff × 0x91 / 256 = 144 = 0x90,
  // so white under the default grass tint 0x91bd59 becomes 0x90bc58.
  EXPECT_EQ(apply_biome_tint(0xffffff, TintKind::Grass, {}), 0x90bc58u);
  EXPECT_EQ(apply_biome_tint(0xffffff, TintKind::Foliage, {}), 0x76aa2eu);
  EXPECT_EQ(apply_biome_tint(0xffffff, TintKind::Water, {}), 0x3e75e3u);
  // Kind None returns the input untouched, even the bits above the low 24.
  EXPECT_EQ(apply_biome_tint(0x12345678, TintKind::None, {.grass = 0x808080}), 0x12345678u);
  const BiomeTint tint{.grass = 0x808080, .foliage = 0x404040, .water = 0x202020};
  // Each channel is multiplied and divided by 256 with truncation: 0xff × 0x80 / 256 = 127 = 0x7f
  // and 0x80 × 0x80 / 256 = 0x40.
  EXPECT_EQ(apply_biome_tint(0xff8000, TintKind::Grass, tint), 0x7f4000u);
  // Dry foliage falls back to the foliage colour, then to the default foliage tint.
  EXPECT_EQ(apply_biome_tint(0xffffff, TintKind::DryFoliage, tint), 0x3f3f3fu);
  // A dry foliage colour of its own wins over the foliage colour: 0xff × 0x80 / 256 = 0x7f in each
  // channel.
  EXPECT_EQ(apply_biome_tint(0xffffff, TintKind::DryFoliage, {.dry_foliage = 0x808080}), 0x7f7f7fu);
  EXPECT_EQ(apply_biome_tint(0xffffff, TintKind::DryFoliage, {}), 0x76aa2eu);
}

// A width × height picture of flat land at height `h` in colour `rgb`.
std::vector<MapPixel> flat(std::uint32_t width, std::uint32_t height, std::uint32_t rgb,
                           std::int32_t h) {
  // Surface and floor share colour and height, so water adds nothing and only slope and altitude
  // can change the result.
  return std::vector<MapPixel>(static_cast<std::size_t>(width) * height, MapPixel{rgb, rgb, h, h});
}

// t is the floor's share of the blend: at depth 3 the blue floor gets 0xff × 0.4625 ≈ 117 = 0x75
// and the red surface 0xff × 0.5375 ≈ 137 = 0x89. Deeper water lowers t until depth 40 shows the
// surface alone.
TEST(Shading, WaterDepthBlendsTheFloorIn) {
  struct Case {
    std::int32_t depth;
    std::uint32_t expected;
  } cases[] = {
      {3, 0x890075},   // t = 0.4625
      {1, 0x82007c},   // t = 0.4875
      {-5, 0x82007c},  // a floor above its surface counts as depth 1
      {20, 0xbf003f},  // t = 0.25
      {40, 0xff0000},  // t = 0: the floor no longer shows
  };
  for (const Case& c : cases) {
    // A red surface sits `depth` blocks above a blue floor at height 64.
    std::vector<MapPixel> pixels{{0xff0000, 0x0000ff, 64 + c.depth, 64}};
    // The water view blends whatever the shading switches say.
    for (bool shading : {true, false}) {
      auto rgba = shade_pixels(pixels, 1, 1, {.water = true, .shading = shading});
      EXPECT_EQ(pixel(rgba, 1, 0, 0), c.expected) << c.depth;
    }
  }
}

TEST(Shading, AltitudeOfFlatLand) {
  struct Case {
    std::int32_t h;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {64, 0x808080}, {0, 0x686868}, {320, 0xe0e0e0}, {-64, 0x606060}, {1000, 0xe0e0e0},
  };
  for (const Case& c : cases) {
    // In a flat 3 × 3 field every pixel, edges included, sees only equal neighbours, so each takes
    // the altitude term alone: 64 leaves grey 0x80 as it is, lower land darkens, higher land
    // lightens, and 1000 draws the same as 320.
    auto rgba = shade_pixels(flat(3, 3, 0x808080, c.h), 3, 3, {});
    for (std::uint32_t i = 0; i < 9; ++i)
      EXPECT_EQ(pixel(rgba, 3, i % 3, i / 3), c.expected) << c.h;
    // Without the altitude term flat land keeps its colour.
    rgba = shade_pixels(flat(3, 3, 0x808080, c.h), 3, 3, {.altitude_shading = false});
    EXPECT_EQ(pixel(rgba, 3, 1, 1), 0x808080u);
  }
  // A colour shaded down to black is drawn as nothing.
  auto rgba = shade_pixels(flat(1, 1, 0x101010, 0), 1, 1, {});
  EXPECT_EQ(pixel(rgba, 1, 0, 0), std::nullopt);
}

TEST(Shading, SlopeOfNeighbours) {
  // An interior pixel at 70 whose right neighbour is 72: dx = 4, dz = 0, s = 4 + 0.28125.
  auto pixels = flat(3, 3, 0x646464, 70);
  // Index 5 is (px 2, pz 1), the centre's right neighbour; both heights are raised so surface and
  // floor stay together.
  pixels[5].surface_y = pixels[5].floor_y = 72;
  auto rgba = shade_pixels(pixels, 3, 3, {});
  EXPECT_EQ(pixel(rgba, 3, 1, 1), 0x868686u);  // delta 34
  // Without the altitude term only the slope remains: 0x84 instead of 0x86 for the same neighbour.
  EXPECT_EQ(pixel(shade_pixels(pixels, 3, 3, {.altitude_shading = false}), 3, 1, 1), 0x848484u);
  // Edges take the one-sided difference: the right column sees 72 - 70 on its left.
  EXPECT_EQ(pixel(shade_pixels(pixels, 3, 3, {.altitude_shading = false}), 3, 2, 1), 0x747474u);
  // Water off: no shading at all, whatever the switches say.
  EXPECT_EQ(pixel(shade_pixels(pixels, 3, 3, {.water = false}), 3, 1, 1), 0x646464u);
  // Steep slopes are clamped to ±8 before the altitude term.
  auto cliff = flat(3, 1, 0x808080, 64);
  // Only the surface rises, 136 blocks above its neighbours; the clamp bounds how much that can
  // brighten the middle pixel.
  cliff[2].surface_y = 200;
  EXPECT_EQ(pixel(shade_pixels(cliff, 3, 1, {}), 3, 1, 0), 0xc0c0c0u);
  // An image one pixel across has no neighbour on that axis.
  auto column = flat(1, 3, 0x808080, 64);
  // Index 2 is pz 2, below the middle pixel, so the slope of (0, 1) comes from the z axis alone.
  column[2].surface_y = 66;
  EXPECT_EQ(pixel(shade_pixels(column, 1, 3, {}), 1, 0, 1), 0xa0a0a0u);
  // Black and empty columns stay transparent.
  std::vector<MapPixel> empty{{0, 0, 64, 64}};
  EXPECT_EQ(pixel(shade_pixels(empty, 1, 1, {}), 1, 0, 0), std::nullopt);
}

// Blocks of a test world, by position inside a chunk: none for air.
using BlockAt = std::function<std::optional<world::Block>(int lx, int y, int lz)>;

// Builds one section per section y from `low` to `high`, asking `block_at` about each of the 4096
// positions at world height sy × 16 + ly. Air is palette entry 0, and each new pairing of name and
// properties is appended once and then reused, so each distinct block occupies one palette entry.
std::vector<world::Section> sections_of(int low, int high, const BlockAt& block_at,
                                        const std::vector<std::string>& biomes) {
  std::vector<world::Section> sections;
  for (int sy = low; sy <= high; ++sy) {
    world::Section section{.y = sy, .palette = {{"minecraft:air"}}, .biome_palette = biomes};
    for (int ly = 0; ly < 16; ++ly) {
      for (int lz = 0; lz < 16; ++lz) {
        for (int lx = 0; lx < 16; ++lx) {
          auto block = block_at(lx, sy * 16 + ly, lz);
          if (!block) continue;
          auto found = std::find_if(
              section.palette.begin(), section.palette.end(), [&](const world::Block& b) {
                return b.name == block->name && b.properties == block->properties;
              });
          if (found == section.palette.end()) {
            section.palette.push_back(*block);
            found = section.palette.end() - 1;
          }
          // The block's index is its distance from the start of the palette.
          section.set(lx, ly, lz, static_cast<std::uint16_t>(found - section.palette.begin()));
        }
      }
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

nbt::Tag sectioned(int x, int z, const BlockAt& block_at,
                   const std::vector<std::string>& biomes = {"minecraft:plains"}) {
  // Sections −4 to 19 span block heights −64 to 319.
  return world::sectioned_chunk(x, z, -4, sections_of(-4, 19, block_at, biomes));
}

class RenderWorld : public ::testing::Test {
 protected:
  // Returns null after recording the error text when the world cannot be opened.
  std::shared_ptr<WorldEntry> open(const fs::path& folder) {
    auto entry = open_world_entry(folder, kOverworld);
    EXPECT_TRUE(entry) << entry.error().text();
    return entry ? *entry : nullptr;
  }

  std::uint32_t color_of(const WorldEntry& entry, std::string_view name) {
    // The untinted colour of a block with no properties, taken from the same tables the renderer
    // uses.
    return resolve_block_color(*entry.tables, name, {}).rgb;
  }

  testing::TempDir dir_;
};

TEST_F(RenderWorld, RectangleAroundTheCentre) {
  static const std::vector<std::string> kWool = {
      "white",      "orange", "magenta", "light_blue", "yellow", "lime",  "pink", "gray",
      "light_gray", "cyan",   "purple",  "blue",       "brown",  "green", "red",  "black"};
  // A single chunk at (0, 0) whose row at y 60 shows a different wool in each x and the same one
  // in every z.
  fs::path region = world::make_world(dir_ / "w", {});
  world::RegionFile file;
  file.put(0, 0,
           nbt::document(sectioned(0, 0, [](int lx, int y, int) -> std::optional<world::Block> {
             if (y != 60) return std::nullopt;
             return world::Block{"minecraft:" + kWool[static_cast<std::size_t>(lx)] + "_wool"};
           })));
  file.write(region, 0, 0);
  auto entry = open(dir_ / "w");
  std::vector<std::uint32_t> wool;
  for (const auto& name : kWool) wool.push_back(color_of(*entry, "minecraft:" + name + "_wool"));
  // Sixteen distinct colours mean a pixel drawn from the wrong column cannot pass unnoticed.
  ASSERT_EQ(std::set<std::uint32_t>(wool.begin(), wool.end()).size(), 16u);

  struct Case {
    std::uint32_t width;
    std::int32_t first_column;
  } cases[] = {{4, 8}, {5, 8}, {1, 10}, {16, 2}};
  for (const Case& c : cases) {
    // Height 1 at centre z 5 reads row z 5 only; with water off the first visible block is drawn
    // as it is.
    MapImage image = render_map_image(*entry, 10, 5, c.width, 1, {.water = false});
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, 1u);
    for (std::uint32_t px = 0; px < c.width; ++px) {
      std::int32_t x = c.first_column + static_cast<std::int32_t>(px);
      EXPECT_EQ(pixel(image, px, 0),
                x < 16 ? std::optional(wool[static_cast<std::size_t>(x)]) : std::nullopt)
          << "width " << c.width << " pixel " << px;
    }
  }
}

TEST_F(RenderWorld, EveryLayoutAndCompressionKind) {
  // Stone at y 60 over dirt with nothing above, so every column's first visible block is stone.
  const BlockAt stone = [](int, int y, int) -> std::optional<world::Block> {
    if (y > 60) return std::nullopt;
    return world::Block{y == 60 ? "minecraft:stone" : "minecraft:dirt"};
  };
  // Worlds of 1.13 pack more than 16 palette entries across word boundaries.
  const BlockAt crowded = [](int lx, int y, int lz) -> std::optional<world::Block> {
    if (y > 60) return std::nullopt;
    if (y == 60) return world::Block{"minecraft:stone"};
    return world::Block{"minecraft:block_" + std::to_string((lx + lz + y) % 30)};
  };
  // The numeric layout sets block ids and data nibbles directly in section 3, whose row 12 is y
  // 60.
  auto numeric = [](int x, int z) {
    world::NumericSection section{.y = 3};
    for (int lz = 0; lz < 16; ++lz) {
      for (int lx = 0; lx < 16; ++lx) {
        section.set(lx, 12, lz, 1);     // stone at y 60
        section.set(lx, 11, lz, 3, 1);  // dirt below
      }
    }
    return world::numeric_level_chunk(x, z, {section});
  };
  struct Layout {
    std::string name;
    std::int32_t data_version;
    std::function<nbt::Tag(int x, int z)> chunk;
  } layouts[] = {
      {"sectioned", 3953, [&](int x, int z) { return sectioned(x, z, stone); }},
      {"level palette", 2586,
       [&](int x, int z) {
         return world::palette_level_chunk(x, z, sections_of(0, 15, stone, {}));
       }},
      {"level palette, compact", 1631,
       [&](int x, int z) {
         return world::palette_level_chunk(x, z, sections_of(0, 15, crowded, {}), {}, 1631);
       }},
      {"level numeric", 1343, numeric},
  };
  // One compression per chunk, so the four chunks of the region take a different decompressor
  // each.
  const world::Compression kinds[] = {world::Compression::Gzip, world::Compression::Zlib,
                                      world::Compression::None, world::Compression::Lz4};
  for (const Layout& layout : layouts) {
    fs::path folder = dir_ / layout.name;
    // Each layout gets its own world whose level.dat carries that layout's data version, which
    // also picks the colour tables.
    fs::path region = world::make_world(folder, {.data_version = layout.data_version}, true);
    world::RegionFile file;
    for (int i = 0; i < 4; ++i) file.put(i, 0, nbt::document(layout.chunk(i, 0)), kinds[i]);
    file.write(region, 0, 0);
    auto entry = open(folder);
    // Centre (32, 8) with 64 × 16 covers x 0 to 63 and z 0 to 15, which is exactly chunks 0 to 3
    // of row 0.
    MapImage image = render_map_image(*entry, 32, 8, 64, 16, {.water = false});
    std::uint32_t stone_rgb = 0x7d7d7d;
    int wrong = 0;
    for (std::uint32_t pz = 0; pz < 16; ++pz) {
      for (std::uint32_t px = 0; px < 64; ++px) wrong += pixel(image, px, pz) != stone_rgb;
    }
    EXPECT_EQ(wrong, 0) << layout.name;
    EXPECT_EQ(entry->regions.loaded(), 4u) << layout.name;
  }
}

TEST_F(RenderWorld, ThroughWater) {
  fs::path region = world::make_world(dir_ / "w", {});
  auto scene = [](int lx, int y, int lz) -> std::optional<world::Block> {
    if (lz != 0) return std::nullopt;
    switch (lx) {
      case 0:  // three blocks of water over sand
        if (y >= 61 && y <= 63) return world::Block{"minecraft:water"};
        if (y == 60) return world::Block{"minecraft:sand"};
        break;
      case 1:  // a waterlogged stair on land
        if (y == 60) return world::Block{"minecraft:oak_stairs", {{"waterlogged", "true"}}};
        break;
      case 2:  // water down past the lowest section
        if (y <= 13) return world::Block{"minecraft:water"};
        break;
      case 3:  // land
        if (y == 60) return world::Block{"minecraft:sand"};
        break;
    }
    return std::nullopt;
  };
  world::RegionFile file;
  file.put(0, 0, nbt::document(sectioned(0, 0, scene)));
  file.write(region, 0, 0);
  auto entry = open(dir_ / "w");
  // The colours these golden values come from.
  ASSERT_EQ(color_of(*entry, "minecraft:sand"), 0xdacea2u);
  ASSERT_EQ(color_of(*entry, "minecraft:oak_stairs"), 0xa2824eu);
  ASSERT_EQ(color_of(*entry, "minecraft:water"), 0xb0b0b0u);
  ASSERT_EQ(find_named_tint(*entry->tables, "minecraft:plains")->water, 0x3f76e4u);
  const std::uint32_t water = 0x2b519c;  // b0b0b0 under the plains water tint

  // Centre 2 with width 4 covers x 0 to 3 on row z 0, one pixel per scene column.
  MapImage image = render_map_image(*entry, 2, 0, 4, 1, {.shading = false});
  EXPECT_EQ(pixel(image, 0, 0), 0x7b8a9eu);  // t = 0.4625 between water and sand
  // The waterlogged stair becomes a water surface at 60 over its own colour at 59: depth 1, the
  // same t as the one-block case of the shading checks.
  EXPECT_EQ(pixel(image, 1, 0), 0x656875u);  // t = 0.4875 between water and the stair
  // Without a floor its colour and height stay 0: depth 13, t = 0.3375 towards black.
  EXPECT_EQ(pixel(image, 2, 0), 0x1c3567u);
  // Bare sand has nothing to blend, and with shading off flat land keeps its colour.
  EXPECT_EQ(pixel(image, 3, 0), 0xdacea2u);

  // Without water the first visible block is drawn, never shaded.
  image = render_map_image(*entry, 2, 0, 4, 1, {.water = false});
  // 0x2b519c is 0xb0b0b0 under the plains water tint 0x3f76e4: 0xb0 × 0x3f / 256 = 43 = 0x2b, and
  // likewise 0x51 and 0x9c.
  EXPECT_EQ(pixel(image, 0, 0), water);
  // With water off the waterlogged stair draws as itself, since it is the first visible block of
  // its column.
  EXPECT_EQ(pixel(image, 1, 0), 0xa2824eu);
  EXPECT_EQ(pixel(image, 2, 0), water);
  EXPECT_EQ(pixel(image, 3, 0), 0xdacea2u);
}

TEST_F(RenderWorld, BiomesOfEachLayout) {
  const BlockAt grass = [](int, int y, int) -> std::optional<world::Block> {
    if (y != 60) return std::nullopt;
    return world::Block{"minecraft:grass_block", {{"snowy", "false"}}};
  };
  // Compares pixels x 0 and x 4 of row z 0 with the grass block under each expected grass tint; x
  // 4 is the first column of the second 4-wide biome cell.
  auto expect_tints = [&](const fs::path& folder, std::uint32_t tint0, std::uint32_t tint1) {
    auto entry = open(folder);
    MapImage image = render_map_image(*entry, 8, 8, 16, 16, {.water = false});
    const std::uint32_t base =
        resolve_block_color(*entry->tables, "minecraft:grass_block",
                            std::vector<std::pair<std::string, std::string>>{{"snowy", "false"}})
            .rgb;
    EXPECT_EQ(pixel(image, 0, 0), apply_biome_tint(base, TintKind::Grass, {.grass = tint0}))
        << folder;
    EXPECT_EQ(pixel(image, 4, 0), apply_biome_tint(base, TintKind::Grass, {.grass = tint1}))
        << folder;
  };
  // Sectioned: a biome palette per section, cells of 4 × 4 × 4.
  fs::path region = world::make_world(dir_ / "sectioned", {});
  auto sections = sections_of(-4, 19, grass, {"minecraft:plains", "minecraft:desert"});
  // Index 7 is section y 3 (−4 + 7), which holds heights 48 to 63.
  for (int y = 0; y < 16; ++y) sections[7].set_biome(4, y, 0, 1);  // section y 3 holds y 60
  world::RegionFile file;
  file.put(0, 0, nbt::document(world::sectioned_chunk(0, 0, -4, sections)));
  file.write(region, 0, 0);
  expect_tints(dir_ / "sectioned", 0x93b556, 0xc0b25a);

  // 1.13 and 1.14 keep one biome per column in 256 integers; 1.15 to 1.17 use 1024 cells.
  std::vector<std::int32_t> columns(256, 1);
  // Index lz × 16 + lx = 4 is column (4, 0).
  columns[4] = 2;
  std::vector<std::int32_t> cells(1024, 1);
  // By the 1024-cell layout (y / 4) × 16 + (lz / 4) × 4 + lx / 4, index 15 × 16 + 1 = 241 is the
  // cell of y 60 to 63, lx 4 to 7 and lz 0 to 3.
  cells[(60 / 4) * 16 + 1] = 2;
  struct Case {
    std::string name;
    std::int32_t data_version;
    std::vector<std::int32_t> biomes;
  } cases[] = {{"columns", 1631, columns}, {"cells", 2586, cells}};
  for (const Case& c : cases) {
    region = world::make_world(dir_ / c.name, {.data_version = c.data_version}, true);
    world::RegionFile level;
    level.put(0, 0,
              nbt::document(world::palette_level_chunk(0, 0, sections_of(0, 15, grass, {}),
                                                       c.biomes, c.data_version)));
    level.write(region, 0, 0);
    // Both level layouts must yield the same two tints as the sectioned one.
    expect_tints(dir_ / c.name, 0x93b556, 0xc0b25a);
  }
}

// A plains tile of a world saved by 1.19.3 is covered in "minecraft:grass", the name of the plant
// until 1.20.3: it draws as tinted grass like the later "minecraft:short_grass".
TEST_F(RenderWorld, ShortGrassUnderEitherNameIsGreen) {
  struct Case {
    std::int32_t data_version;
    std::string plant;
  } cases[] = {{3218, "minecraft:grass"}, {3700, "minecraft:short_grass"}};
  for (const Case& c : cases) {
    fs::path folder = dir_ / std::to_string(c.data_version);
    fs::path region = world::make_world(folder, {.data_version = c.data_version});
    const BlockAt meadow = [&](int, int y, int) -> std::optional<world::Block> {
      if (y == 60) return world::Block{"minecraft:grass_block", {{"snowy", "false"}}};
      if (y == 61) return world::Block{c.plant};
      return std::nullopt;
    };
    world::RegionFile file;
    file.put(0, 0, nbt::document(sectioned(0, 0, meadow)));
    file.write(region, 0, 0);
    auto entry = open(folder);
    auto plains = find_named_tint(*entry->tables, "minecraft:plains");
    ASSERT_TRUE(plains) << c.plant;
    // The expected colour is the plant's own colour under the plains grass tint; white pixels are
    // counted apart so a failure shows whether the plant came out white.
    const std::uint32_t green =
        apply_biome_tint(color_of(*entry, c.plant), TintKind::Grass, *plains);
    MapImage image = render_map_image(*entry, 8, 8, 16, 16, {.water = false});
    int white = 0;
    int other = 0;
    for (std::uint32_t pz = 0; pz < 16; ++pz) {
      for (std::uint32_t px = 0; px < 16; ++px) {
        auto rgb = pixel(image, px, pz);
        white += rgb == 0xffffffu;
        other += rgb != green;
      }
    }
    EXPECT_EQ(white, 0) << c.plant << " at " << c.data_version;
    EXPECT_EQ(other, 0) << c.plant << " at " << c.data_version;
  }
}

TEST_F(RenderWorld, ChunksArePlacedByTheirOwnPosition) {
  fs::path region = world::make_world(dir_ / "w", {});
  const BlockAt sand = [](int, int y, int) -> std::optional<world::Block> {
    if (y != 60) return std::nullopt;
    return world::Block{"minecraft:sand"};
  };
  world::RegionFile file;
  file.put(0, 0, nbt::document(sectioned(1, 0, sand)));  // slot of (0, 0), drawn at (1, 0)
  // Slot 2 holds a chunk that claims x = INT32_MAX, far off this picture, so x 32 to 47 stay
  // empty.
  file.put(2, 0, nbt::document(sectioned(std::numeric_limits<std::int32_t>::max(), 0, sand)));
  file.write(region, 0, 0);
  auto entry = open(dir_ / "w");
  // Centre 24 with width 48 covers x 0 to 47 and z 0 to 15.
  MapImage image = render_map_image(*entry, 24, 8, 48, 16, {.water = false});
  EXPECT_EQ(pixel(image, 0, 0), std::nullopt);
  EXPECT_EQ(pixel(image, 16, 0), 0xdacea2u);
  EXPECT_EQ(pixel(image, 31, 15), 0xdacea2u);
  EXPECT_EQ(pixel(image, 32, 0), std::nullopt);

  // Far out, the rectangle and the chunk positions stay exact.
  for (std::int32_t centre :
       {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
    // At INT32_MAX the left edge is INT32_MAX − 2048 and the rectangle reaches past the 32-bit
    // range, yet the picture must still hold 4096 × 2 pixels of four bytes, 32768 bytes.
    image = render_map_image(*entry, centre, centre, 4096, 2, {});
    EXPECT_EQ(image.rgba.size(), 4096u * 2 * 4);
    // No chunk exists at either far edge, so pixel 0 stays transparent.
    EXPECT_EQ(pixel(image, 0, 0), std::nullopt);
  }
}

}  // namespace
}  // namespace brask::worldmap
