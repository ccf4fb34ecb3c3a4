/*
 * Turns a chunk document into a `Chunk` in one of three layouts: a top-level "sections" list with
 * "yPos", or a "Level" compound holding either palettes or numeric block ids. `chunk_parts` (from
 * a tree) or `read_chunk_parts` (from raw bytes) first gathers everything that decides the layout
 * into a `ChunkParts`. `assemble_chunk` then checks the coordinates, picks the layout, filters and
 * sorts the sections, and pads the gaps between them. It marks each section's packing once the
 * data version is known. The lookups at the end decode one section's packed arrays into palette
 * indices and palette entries.
 */
#include "worldmap/chunk.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace brask::worldmap {
namespace {

// 16 × 16 × 16 blocks in one section.
constexpr std::uint32_t kBlocksPerSection = 4096;
// 4 × 4 × 4 biome cells in one section.
constexpr std::uint32_t kBiomeCellsPerSection = 64;

std::unexpected<WorldMapError> nbt_error(std::string text) {
  return std::unexpected(WorldMapError{WorldMapError::Kind::Nbt, std::move(text)});
}

// A missing value, or one that is not a byte array, gives an empty vector.
std::vector<std::uint8_t> bytes_of(const NbtValue* value) {
  const NbtByteArray* bytes = nbt_value_as_bytes(value);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// A missing value or a non-list gives an empty palette; every list element is parsed, and the
// result keeps the file's order.
std::vector<BlockState> read_palette(const NbtValue* value) {
  std::vector<BlockState> palette;
  if (const NbtList* list = nbt_value_as_list(value)) {
    palette.reserve(list->size());
    for (const NbtValue& element : *list) palette.push_back(parse_block_state(element));
  }
  return palette;
}

// Only the presence of the name counts; the entry may be of any kind.
bool has_entry(const NbtValue& element, std::string_view name) {
  return nbt_compound_get(element, name) != nullptr;
}

// Sections below `low` are always skipped; this choice only governs those above `high`.
enum class AboveRange { Drop, Refuse };

// The sections whose y lies in [low, high], sorted by y. The "Level" layouts drop sections
// outside 0-15; a sectioned chunk with one above the range the game uses is unreadable.
std::expected<std::vector<ChunkSection>, WorldMapError> keep_sections(std::vector<ChunkSection> all,
                                                                      std::int32_t low,
                                                                      std::int32_t high,
                                                                      AboveRange above) {
  std::vector<ChunkSection> sections;
  sections.reserve(all.size());
  for (ChunkSection& section : all) {
    if (section.y < low) continue;
    if (section.y > high) {
      if (above == AboveRange::Drop) continue;
      return nbt_error(fmt::format("chunk section Y {} out of range", section.y));
    }
    sections.push_back(std::move(section));
  }
  auto by_y = [](const ChunkSection& a, const ChunkSection& b) { return a.y < b.y; };
  // The game writes sections in order; only an odd file needs sorting.
  if (!std::is_sorted(sections.begin(), sections.end(), by_y)) {
    std::stable_sort(sections.begin(), sections.end(), by_y);
  }
  return sections;
}

void mark_compact_sections(std::vector<ChunkSection>& sections, std::int32_t data_version) {
  for (ChunkSection& section : sections) {
    section.compact_blocks = is_compact_block_states(section.block_data.size(), data_version);
  }
}

}  // namespace

// Empty or missing biomes, and values of any other kind, give `std::monostate`.
ChunkBiomes read_level_biomes(const NbtValue* value) {
  if (value == nullptr) return {};
  if (const auto* ints = std::get_if<NbtIntArray>(&value->data)) {
    if (ints->empty()) return {};
    return *ints;
  }
  if (const NbtByteArray* bytes = nbt_value_as_bytes(value)) {
    // Up to 1023 bytes are kept as one byte per column, such as 256 bytes. Longer arrays are read
    // as 32-bit integers, so 1024 bytes give 256 integers.
    if (bytes->size() <= 1023) return *bytes;
    std::vector<std::int32_t> ints;
    ints.reserve(bytes->size() / 4);
    // Reads big-endian; trailing bytes short of a full integer are ignored.
    for (std::size_t i = 0; i + 4 <= bytes->size(); i += 4) {
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (*bytes)[i + k];
      // For example, bytes 00 00 01 02 give 258; values of 2^31 and up wrap to negative numbers.
      ints.push_back(static_cast<std::int32_t>(v));
    }
    return ints;
  }
  return {};
}

// A missing "Name" leaves the name empty; property values that are not strings are skipped.
BlockState parse_block_state(const NbtValue& element) {
  BlockState state;
  if (const std::string* name = nbt_value_as_str(nbt_compound_get(element, "Name"))) {
    state.name = *name;
  }
  if (const auto* properties = nbt_compound_get(element, "Properties")) {
    if (const auto* entries = std::get_if<NbtCompound>(&properties->data)) {
      for (const NbtEntry& entry : *entries) {
        if (const std::string* value = nbt_value_as_str(&entry.value)) {
          state.properties.emplace_back(entry.name, *value);
        }
      }
    }
  }
  return state;
}

ChunkSection parse_chunk_section(const NbtValue& element) {
  ChunkSection section;
  // A missing or non-integer "Y" puts the section at 0.
  section.y = nbt_value_as_int(nbt_compound_get(element, "Y")).value_or(0);
  // The newer form nests palette and data in "block_states"; otherwise the section's own "Palette"
  // and "BlockStates" are read.
  if (const NbtValue* states = nbt_compound_get(element, "block_states")) {
    section.palette = read_palette(nbt_compound_get(states, "palette"));
    section.block_data = read_packed_longs(nbt_compound_get(states, "data"));
  } else {
    section.palette = read_palette(nbt_compound_get(element, "Palette"));
    section.block_data = read_packed_longs(nbt_compound_get(element, "BlockStates"));
  }
  // Biome palettes exist only in the "biomes" compound; "Blocks" and "Data" below are read in
  // every case and stay empty when absent.
  if (const NbtValue* biomes = nbt_compound_get(element, "biomes")) {
    if (const NbtList* names = nbt_value_as_list(nbt_compound_get(biomes, "palette"))) {
      section.biome_palette = nbt_list_strings(*names);
    }
    section.biome_data = read_packed_longs(nbt_compound_get(biomes, "data"));
  }
  section.blocks = bytes_of(nbt_compound_get(element, "Blocks"));
  section.block_nibbles = bytes_of(nbt_compound_get(element, "Data"));
  return section;
}

// Expects sections sorted by y with none below `min_y`, as `keep_sections` leaves them. For
// example, min_y −4 with sections at −2 and 1 gives six entries, −4 to 1, so that sections[i].y is
// min_y + i.
std::vector<ChunkSection> index_sections_by_y(std::vector<ChunkSection> sections,
                                              std::int32_t min_y) {
  // 64-bit so that no section index of the file can overflow the count.
  std::int64_t top = sections.empty() ? min_y : sections.back().y;
  std::vector<ChunkSection> dense;
  dense.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, top - min_y + 1)));
  std::int64_t running = min_y;
  for (ChunkSection& section : sections) {
    for (; running < section.y; ++running) {
      dense.push_back(ChunkSection{.y = static_cast<std::int32_t>(running)});
    }
    dense.push_back(std::move(section));
    ++running;
  }
  // With no sections at all, this still adds one empty section at `min_y`.
  for (; running <= top; ++running) {
    dense.push_back(ChunkSection{.y = static_cast<std::int32_t>(running)});
  }
  return dense;
}

ChunkParts chunk_parts(const NbtRoot& root) {
  const NbtValue& top = root.compound;
  ChunkParts parts;
  parts.data_version = nbt_value_as_int(nbt_compound_get(top, "DataVersion"));
  const NbtValue* x = nbt_compound_get(top, "xPos");
  const NbtValue* z = nbt_compound_get(top, "zPos");
  parts.root_has_x = x != nullptr;
  parts.root_has_z = z != nullptr;
  // A present "xPos" that is not an integer leaves `root_x` empty while `root_has_x` is true.
  parts.root_x = nbt_value_as_int(x);
  parts.root_z = nbt_value_as_int(z);
  parts.y_pos = nbt_value_as_int(nbt_compound_get(top, "yPos"));
  // A "sections" list at the root decides the layout, and "Level" is then not read.
  if (const NbtList* list = nbt_value_as_list(nbt_compound_get(top, "sections"))) {
    parts.has_sections = true;
    for (const NbtValue& element : *list) parts.sections.push_back(parse_chunk_section(element));
    return parts;
  }
  const NbtValue* level = nbt_compound_get(top, "Level");
  parts.level_x = nbt_value_as_int(nbt_compound_get(level, "xPos"));
  parts.level_z = nbt_value_as_int(nbt_compound_get(level, "zPos"));
  if (const NbtList* list = nbt_value_as_list(nbt_compound_get(level, "Sections"))) {
    parts.has_level_sections = true;
    for (const NbtValue& element : *list) {
      // These flags accumulate over all sections, so one section with "Palette" or "BlockStates"
      // marks the whole chunk.
      parts.level_palettes = parts.level_palettes || has_entry(element, "Palette") ||
                             has_entry(element, "BlockStates");
      parts.level_blocks = parts.level_blocks || has_entry(element, "Blocks");
      parts.level_sections.push_back(parse_chunk_section(element));
    }
    // Biomes are read only when "Sections" is a list.
    parts.level_biomes = read_level_biomes(nbt_compound_get(level, "Biomes"));
  }
  return parts;
}

std::expected<Chunk, WorldMapError> assemble_chunk(ChunkParts parts,
                                                   std::int32_t world_data_version) {
  // The chunk's own "DataVersion" wins over the world's.
  const std::int32_t data_version = parts.data_version.value_or(world_data_version);
  Chunk chunk;
  // "xPos" and "zPos" of the root; the "Level" layouts fall back to those of "Level".
  auto position = [&](bool level) -> std::expected<void, WorldMapError> {
    // The sectioned layout reads only the root. In the "Level" layouts the root's key wins when
    // present, even if it is not an integer, which makes the chunk fail rather than fall back to
    // "Level".
    auto x = parts.root_has_x || !level ? parts.root_x : parts.level_x;
    if (!x) return nbt_error("chunk missing xPos");
    auto z = parts.root_has_z || !level ? parts.root_z : parts.level_z;
    if (!z) return nbt_error("chunk missing zPos");
    chunk.x = *x;
    chunk.z = *z;
    return {};
  };
  if (parts.has_sections) {
    if (auto ok = position(false); !ok) return std::unexpected(ok.error());
    if (!parts.y_pos) return nbt_error("chunk missing yPos");
    // yPos must lie in −64 to 64.
    if (*parts.y_pos < kMinSectionY || *parts.y_pos > kMaxSectionY) {
      return nbt_error(fmt::format("chunk yPos {} out of range", *parts.y_pos));
    }
    auto sections =
        keep_sections(std::move(parts.sections), *parts.y_pos, kMaxSectionY, AboveRange::Refuse);
    if (!sections) return std::unexpected(sections.error());
    chunk.min_y = *parts.y_pos;
    chunk.sections = index_sections_by_y(std::move(*sections), *parts.y_pos);
    chunk.format = ChunkFormat::Sectioned;
  } else if (parts.has_level_sections) {
    if (auto ok = position(true); !ok) return std::unexpected(ok.error());
    // The layout is numeric only when no section has palette keys and at least one has "Blocks"; a
    // chunk with neither counts as palette.
    chunk.format = !parts.level_palettes && parts.level_blocks ? ChunkFormat::LevelNumeric
                                                               : ChunkFormat::LevelPalette;
    auto sections = keep_sections(std::move(parts.level_sections), 0, 15, AboveRange::Drop);
    if (!sections) return std::unexpected(sections.error());
    chunk.min_y = 0;
    chunk.sections = index_sections_by_y(std::move(*sections), 0);
    chunk.biomes = std::move(parts.level_biomes);
  } else {
    return nbt_error("chunk format not recognized");
  }
  // Done last, since the data version may come from the world rather than the chunk.
  mark_compact_sections(chunk.sections, data_version);
  return chunk;
}

std::expected<Chunk, WorldMapError> parse_chunk(const NbtRoot& root,
                                                std::int32_t world_data_version) {
  return assemble_chunk(chunk_parts(root), world_data_version);
}

// A damaged document fails with the reader's error before any layout rule is applied.
std::expected<Chunk, WorldMapError> read_chunk(std::string_view document,
                                               std::int32_t world_data_version) {
  auto parts = read_chunk_parts(document);
  if (!parts) return std::unexpected(parts.error());
  return assemble_chunk(std::move(*parts), world_data_version);
}

std::optional<std::uint32_t> block_index_at(const ChunkSection& section, int lx, int ly, int lz) {
  // Sections without a palette, such as those of the numeric layout, give no index.
  if (section.palette.empty()) return std::nullopt;
  PackedArray array(section.block_data, kBlocksPerSection, section.compact_blocks);
  // For example, lx 1, ly 2, lz 3 gives 512 + 48 + 1 = 561.
  auto value = array.get(static_cast<std::uint32_t>(ly * 256 + lz * 16 + lx));
  // No index when the packed array yields no value or the value lies past the palette's end.
  if (!value || *value >= section.palette.size()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> biome_index_at(const ChunkSection& section, int lx, int ly, int lz) {
  if (section.biome_palette.empty()) return std::nullopt;
  PackedArray array(section.biome_data, kBiomeCellsPerSection);
  // Each cell covers 4 blocks per axis. For example, lx 5, ly 9, lz 14 gives 2 × 16 + 3 × 4 + 1 =
  // 45.
  auto value = array.get(static_cast<std::uint32_t>((ly / 4) * 16 + (lz / 4) * 4 + lx / 4));
  if (!value || *value >= section.biome_palette.size()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

const BlockState* block_at(const ChunkSection& section, int lx, int ly, int lz) {
  auto index = block_index_at(section, lx, ly, lz);
  // The pointer refers into the section's palette, so it stays valid only while that section is
  // alive and unchanged.
  return index ? &section.palette[*index] : nullptr;
}

const std::string* biome_at(const ChunkSection& section, int lx, int ly, int lz) {
  auto index = biome_index_at(section, lx, ly, lz);
  // Returns null exactly when `biome_index_at` yields no index.
  return index ? &section.biome_palette[*index] : nullptr;
}

}  // namespace brask::worldmap
