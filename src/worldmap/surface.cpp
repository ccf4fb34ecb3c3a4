#include "worldmap/surface.hpp"

#include <algorithm>
#include <vector>

namespace brask::worldmap {
namespace {

// A section prepared for scanning: the colour of each palette entry (resolved once, not per
// block), whether the entry is waterlogged, and the tints of its biome palette.
struct PreparedSection {
  const ChunkSection* section = nullptr;
  std::vector<ResolvedColor> colors = {};
  std::vector<bool> waterlogged = {};
  std::vector<BiomeTint> biome_tints = {};
  bool skip = true;  // nothing visible can come out of it
};

bool is_waterlogged(const BlockState& state) {
  return std::any_of(state.properties.begin(), state.properties.end(),
                     [](const auto& p) { return p.first == "waterlogged" && p.second == "true"; });
}

PreparedSection prepare(const ChunkSection& section, ChunkFormat format,
                        const ColorTables& tables) {
  PreparedSection prepared{.section = &section};
  if (format == ChunkFormat::LevelNumeric) {
    prepared.skip = section.blocks.empty();
    return prepared;
  }
  prepared.colors.reserve(section.palette.size());
  prepared.waterlogged.reserve(section.palette.size());
  for (const BlockState& state : section.palette) {
    prepared.colors.push_back(resolve_block_color(tables, state.name, state.properties));
    prepared.waterlogged.push_back(is_waterlogged(state));
    if (!prepared.colors.back().transparent) prepared.skip = false;
  }
  if (format == ChunkFormat::Sectioned) {
    for (const std::string& name : section.biome_palette) {
      prepared.biome_tints.push_back(find_named_tint(tables, name).value_or(BiomeTint{}));
    }
  }
  return prepared;
}

BiomeTint numeric_tint(const ColorTables& tables, std::int64_t id) {
  if (!tables.numeric_tints || id < 0 || id > 255) return {};
  return (*tables.numeric_tints)[static_cast<std::size_t>(id)].value_or(BiomeTint{});
}

// The biome id of a column of the "Level" layouts.
std::int64_t level_biome_id(const ChunkBiomes& biomes, int lx, int y, int lz) {
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&biomes)) {
    std::size_t index = static_cast<std::size_t>(lz * 16 + lx);
    return index < bytes->size() ? (*bytes)[index] : 0;
  }
  if (const auto* ints = std::get_if<std::vector<std::int32_t>>(&biomes)) {
    // Worlds before 3-D biomes keep one per column in 256 integers.
    std::size_t index =
        ints->size() == 256
            ? static_cast<std::size_t>(lz * 16 + lx)
            : static_cast<std::size_t>((std::clamp(y, 0, 255) / 4) * 16 + (lz / 4) * 4 + lx / 4);
    if (index >= ints->size()) return 0;
    return std::clamp((*ints)[index], 0, 255);
  }
  return 0;
}

struct Visible {
  ResolvedColor color;
  bool waterlogged = false;
};

// The block at (lx, ly, lz) of a prepared section, when there is one.
std::optional<Visible> block_of(const PreparedSection& prepared, ChunkFormat format,
                                const ColorTables& tables, int lx, int ly, int lz) {
  const ChunkSection& section = *prepared.section;
  if (format != ChunkFormat::LevelNumeric) {
    auto index = block_index_at(section, lx, ly, lz);
    if (!index) return std::nullopt;
    return Visible{prepared.colors[*index], prepared.waterlogged[*index]};
  }
  std::size_t index = static_cast<std::size_t>(ly * 256 + lz * 16 + lx);
  if (index >= section.blocks.size()) return std::nullopt;
  std::uint32_t data = 0;
  if (index / 2 < section.block_nibbles.size()) {
    std::uint8_t nibbles = section.block_nibbles[index / 2];
    data = index % 2 == 0 ? nibbles & 0x0f : nibbles >> 4;
  }
  auto found = tables.numeric_block_colors.find(std::uint32_t{section.blocks[index]} << 4 | data);
  // A block the tables do not know shows as black, which leaves the pixel empty.
  if (found == tables.numeric_block_colors.end()) return Visible{};
  return Visible{found->second};
}

}  // namespace

std::uint32_t apply_biome_tint(std::uint32_t rgb, TintKind kind, const BiomeTint& tint) {
  std::uint32_t color = 0, fallback = 0;
  switch (kind) {
    case TintKind::None:
      return rgb;
    case TintKind::Grass:
      color = tint.grass;
      fallback = kDefaultGrassTint;
      break;
    case TintKind::Foliage:
      color = tint.foliage;
      fallback = kDefaultFoliageTint;
      break;
    case TintKind::Water:
      color = tint.water;
      fallback = kDefaultWaterTint;
      break;
    case TintKind::DryFoliage:
      color = tint.dry_foliage != 0 ? tint.dry_foliage : tint.foliage;
      fallback = kDefaultFoliageTint;
      break;
  }
  if (color == 0) color = fallback;
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    std::uint32_t channel = (rgb >> shift & 0xff) * (color >> shift & 0xff) / 256;
    out |= channel << shift;
  }
  return out;
}

ChunkSurface survey_chunk(const Chunk& chunk, const ColorTables& tables) {
  ChunkSurface surface;
  surface.x = chunk.x;
  surface.z = chunk.z;
  std::vector<PreparedSection> sections;
  sections.reserve(chunk.sections.size());
  for (const ChunkSection& section : chunk.sections) {
    sections.push_back(prepare(section, chunk.format, tables));
  }
  const ResolvedColor water = resolve_block_color(tables, "minecraft:water", {});

  for (int lz = 0; lz < 16; ++lz) {
    for (int lx = 0; lx < 16; ++lx) {
      ColumnSurface& column = surface.columns[static_cast<std::size_t>(lz * 16 + lx)];
      bool found = false, done = false;
      for (auto it = sections.rbegin(); it != sections.rend() && !done; ++it) {
        if (it->skip) continue;
        for (int ly = 15; ly >= 0; --ly) {
          auto block = block_of(*it, chunk.format, tables, lx, ly, lz);
          if (!block || block->color.transparent) continue;
          int y = it->section->y * 16 + ly;
          BiomeTint tint;
          if (chunk.format == ChunkFormat::Sectioned) {
            if (auto biome = biome_index_at(*it->section, lx, ly, lz)) {
              tint = it->biome_tints[*biome];
            }
          } else {
            tint = numeric_tint(tables, level_biome_id(chunk.biomes, lx, y, lz));
          }
          std::uint32_t rgb = apply_biome_tint(block->color.rgb, block->color.tint, tint);
          auto height = static_cast<std::int16_t>(y);
          if (!found) {
            found = true;
            column.top_rgb = column.surface_rgb = rgb;
            column.top_y = column.surface_y = height;
          }
          if (block->color.water) continue;
          column.floor_rgb = rgb;
          column.floor_y = height;
          if (block->waterlogged) {
            column.surface_rgb = apply_biome_tint(water.rgb, water.tint, tint);
            column.surface_y = height;
            column.floor_y = static_cast<std::int16_t>(y - 1);
          }
          done = true;
          break;
        }
      }
    }
  }
  return surface;
}

}  // namespace brask::worldmap
