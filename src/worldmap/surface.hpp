#pragma once

// What the map draws of a chunk, found once when the chunk is loaded: for each of its 256
// columns the first visible block from the top and, for the view through water, the first
// visible block that is not water. Tiles are then drawn from these without looking at blocks
// again, and a cached chunk keeps a few kilobytes instead of its sections.

#include <array>
#include <cstdint>

#include "worldmap/chunk.hpp"
#include "worldmap/color_tables.hpp"

namespace brask::worldmap {

// Colours are tinted 0xRRGGBB values; 0 means no block was found.
struct ColumnSurface {
  std::uint32_t top_rgb = 0;      // the first visible block (the view without water)
  std::uint32_t surface_rgb = 0;  // the view through water: its surface ...
  std::uint32_t floor_rgb = 0;    // ... and the first visible block that is not water
  std::int16_t top_y = 0;
  std::int16_t surface_y = 0;
  std::int16_t floor_y = 0;
};

struct ChunkSurface {
  std::int32_t x = 0;  // the chunk's own position, which places it on the map
  std::int32_t z = 0;
  std::array<ColumnSurface, 256> columns;  // index lz × 16 + lx
};

// Colours used when a biome gives none of that kind.
inline constexpr std::uint32_t kDefaultGrassTint = 0x91bd59;
inline constexpr std::uint32_t kDefaultFoliageTint = 0x77ab2f;
inline constexpr std::uint32_t kDefaultWaterTint = 0x3f76e4;

// Multiplies each channel by the biome's colour of that kind (falling back to the default),
// keeping 24 bits; kind None leaves the colour as it is.
std::uint32_t apply_biome_tint(std::uint32_t rgb, TintKind kind, const BiomeTint& tint);

// Scans every column of the chunk from its highest section down.
ChunkSurface survey_chunk(const Chunk& chunk, const ColorTables& tables);

}  // namespace brask::worldmap
