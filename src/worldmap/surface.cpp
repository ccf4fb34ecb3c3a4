#include "worldmap/surface.hpp"

#include <algorithm>
#include <vector>

namespace brask::worldmap {
namespace {

constexpr std::uint32_t kNoEntry = PackedArray::kNoEntry;

// A section prepared for scanning: every block's palette entry unpacked at once, and for each
// entry its colour (resolved once per palette entry, not per block) and whether it is
// waterlogged; for the sectioned layout the tint of each biome cell.
struct EntryColor {
  std::uint32_t rgb = 0;
  TintKind tint = TintKind::None;
  bool visible = false;  // not transparent
  bool water = false;
  bool waterlogged = false;
};

struct PreparedSection {
  std::array<std::uint32_t, 4096> entries;
  std::vector<EntryColor> colors = {};
  std::array<BiomeTint, 64> cell_tints;
};

bool is_waterlogged(const BlockState& state) {
  return std::any_of(state.properties.begin(), state.properties.end(),
                     [](const auto& p) { return p.first == "waterlogged" && p.second == "true"; });
}

// False when nothing visible can come out of the section.
bool prepare(const ChunkSection& section, ChunkFormat format, const ColorTables& tables,
             PreparedSection& prepared) {
  if (format == ChunkFormat::LevelNumeric) return !section.blocks.empty();
  prepared.colors.clear();
  bool visible = false;
  for (const BlockState& state : section.palette) {
    ResolvedColor color = resolve_block_color(tables, state.name, state.properties);
    prepared.colors.push_back(
        {color.rgb, color.tint, !color.transparent, color.water, is_waterlogged(state)});
    visible = visible || !color.transparent;
  }
  if (!visible) return false;
  PackedArray(section.block_data, 4096, section.compact_blocks)
      .unpack(prepared.entries, section.palette.size());
  if (format == ChunkFormat::Sectioned) {
    std::array<std::uint32_t, 64> cells;
    PackedArray(section.biome_data, 64).unpack(cells, section.biome_palette.size());
    std::vector<BiomeTint> tints;
    for (const std::string& name : section.biome_palette) {
      tints.push_back(find_named_tint(tables, name).value_or(BiomeTint{}));
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      prepared.cell_tints[i] = cells[i] == kNoEntry ? BiomeTint{} : tints[cells[i]];
    }
  }
  return true;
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

// The block at `index` of a prepared section, when there is one.
std::optional<EntryColor> block_of(const ChunkSection& section, const PreparedSection& prepared,
                                   ChunkFormat format, const ColorTables& tables,
                                   std::size_t index) {
  if (format != ChunkFormat::LevelNumeric) {
    std::uint32_t entry = prepared.entries[index];
    if (entry == kNoEntry) return std::nullopt;
    return prepared.colors[entry];
  }
  if (index >= section.blocks.size()) return std::nullopt;
  std::uint32_t data = 0;
  if (index / 2 < section.block_nibbles.size()) {
    std::uint8_t nibbles = section.block_nibbles[index / 2];
    data = index % 2 == 0 ? nibbles & 0x0f : nibbles >> 4;
  }
  auto found = tables.numeric_block_colors.find(std::uint32_t{section.blocks[index]} << 4 | data);
  // A block the tables do not know shows as black, which leaves the pixel empty.
  if (found == tables.numeric_block_colors.end()) return EntryColor{.visible = true};
  const ResolvedColor& color = found->second;
  return EntryColor{color.rgb, color.tint, !color.transparent, color.water, false};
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
  const ResolvedColor water = resolve_block_color(tables, "minecraft:water", {});
  // Columns whose first visible block was found, and those whose scan has ended.
  std::array<bool, 256> found{}, done{};
  int remaining = 256;
  // Sections are scanned from the top only until every column has ended: most chunks end within
  // their top sections.
  thread_local PreparedSection prepared;
  for (auto it = chunk.sections.rbegin(); it != chunk.sections.rend() && remaining > 0; ++it) {
    const ChunkSection& section = *it;
    if (!prepare(section, chunk.format, tables, prepared)) continue;
    for (int column = 0; column < 256; ++column) {
      if (done[column]) continue;
      const int lx = column % 16, lz = column / 16;
      for (int ly = 15; ly >= 0; --ly) {
        const std::size_t index = static_cast<std::size_t>(ly * 256 + column);
        auto block = block_of(section, prepared, chunk.format, tables, index);
        if (!block || !block->visible) continue;
        const int y = section.y * 16 + ly;
        BiomeTint tint = chunk.format == ChunkFormat::Sectioned
                             ? prepared.cell_tints[(ly / 4) * 16 + (lz / 4) * 4 + lx / 4]
                             : numeric_tint(tables, level_biome_id(chunk.biomes, lx, y, lz));
        const std::uint32_t rgb = apply_biome_tint(block->rgb, block->tint, tint);
        const auto height = static_cast<std::int16_t>(y);
        ColumnSurface& out = surface.columns[static_cast<std::size_t>(column)];
        if (!found[column]) {
          found[column] = true;
          out.top_rgb = out.surface_rgb = rgb;
          out.top_y = out.surface_y = height;
        }
        if (block->water) continue;
        out.floor_rgb = rgb;
        out.floor_y = height;
        if (block->waterlogged) {
          out.surface_rgb = apply_biome_tint(water.rgb, water.tint, tint);
          out.surface_y = height;
          out.floor_y = static_cast<std::int16_t>(y - 1);
        }
        done[column] = true;
        --remaining;
        break;
      }
    }
  }
  return surface;
}

}  // namespace brask::worldmap
