#include "worldmap/chunk.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace brask::worldmap {
namespace {

constexpr std::uint32_t kBlocksPerSection = 4096;
constexpr std::uint32_t kBiomeCellsPerSection = 64;

std::unexpected<WorldMapError> nbt_error(std::string text) {
  return std::unexpected(WorldMapError{WorldMapError::Kind::Nbt, std::move(text)});
}

std::vector<std::uint8_t> bytes_of(const NbtValue* value) {
  const NbtByteArray* bytes = nbt_value_as_bytes(value);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

std::vector<BlockState> read_palette(const NbtValue* value) {
  std::vector<BlockState> palette;
  if (const NbtList* list = nbt_value_as_list(value)) {
    palette.reserve(list->size());
    for (const NbtValue& element : *list) palette.push_back(parse_block_state(element));
  }
  return palette;
}

bool has_entry(const NbtValue& element, std::string_view name) {
  return nbt_compound_get(element, name) != nullptr;
}

ChunkBiomes read_level_biomes(const NbtValue* value) {
  if (value == nullptr) return {};
  if (const auto* ints = std::get_if<NbtIntArray>(&value->data)) {
    if (ints->empty()) return {};
    return *ints;
  }
  if (const NbtByteArray* bytes = nbt_value_as_bytes(value)) {
    if (bytes->size() <= 1023) return *bytes;
    std::vector<std::int32_t> ints;
    ints.reserve(bytes->size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes->size(); i += 4) {
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (*bytes)[i + k];
      ints.push_back(static_cast<std::int32_t>(v));
    }
    return ints;
  }
  return {};
}

enum class AboveRange { Drop, Refuse };

// The sections whose y lies in [low, high], sorted by y. The "Level" layouts drop sections
// outside 0-15; a sectioned chunk with one above the range the game uses is unreadable.
std::expected<std::vector<ChunkSection>, WorldMapError> read_sections(const NbtList& list,
                                                                      std::int32_t low,
                                                                      std::int32_t high,
                                                                      AboveRange above) {
  std::vector<ChunkSection> sections;
  sections.reserve(list.size());
  for (const NbtValue& element : list) {
    ChunkSection section = parse_chunk_section(element);
    if (section.y < low) continue;
    if (section.y > high) {
      if (above == AboveRange::Drop) continue;
      return nbt_error(fmt::format("chunk section Y {} out of range", section.y));
    }
    sections.push_back(std::move(section));
  }
  std::stable_sort(sections.begin(), sections.end(),
                   [](const ChunkSection& a, const ChunkSection& b) { return a.y < b.y; });
  return sections;
}

void mark_compact_sections(std::vector<ChunkSection>& sections, std::int32_t data_version) {
  for (ChunkSection& section : sections) {
    section.compact_blocks = is_compact_block_states(section.block_data.size(), data_version);
  }
}

}  // namespace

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
  section.y = nbt_value_as_int(nbt_compound_get(element, "Y")).value_or(0);
  if (const NbtValue* states = nbt_compound_get(element, "block_states")) {
    section.palette = read_palette(nbt_compound_get(states, "palette"));
    section.block_data = read_packed_longs(nbt_compound_get(states, "data"));
  } else {
    section.palette = read_palette(nbt_compound_get(element, "Palette"));
    section.block_data = read_packed_longs(nbt_compound_get(element, "BlockStates"));
  }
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

std::expected<std::pair<std::int32_t, std::int32_t>, WorldMapError> read_chunk_position(
    const NbtValue& root, const NbtValue* level) {
  auto coordinate = [&](std::string_view name) {
    const NbtValue* value = nbt_compound_get(root, name);
    if (value == nullptr) value = nbt_compound_get(level, name);
    return nbt_value_as_int(value);
  };
  auto x = coordinate("xPos");
  if (!x) return nbt_error("chunk missing xPos");
  auto z = coordinate("zPos");
  if (!z) return nbt_error("chunk missing zPos");
  return std::pair{*x, *z};
}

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
  for (; running <= top; ++running) {
    dense.push_back(ChunkSection{.y = static_cast<std::int32_t>(running)});
  }
  return dense;
}

std::expected<Chunk, WorldMapError> parse_chunk(const NbtRoot& root,
                                                std::int32_t world_data_version) {
  const NbtValue& top = root.compound;
  std::int32_t data_version =
      nbt_value_as_int(nbt_compound_get(top, "DataVersion")).value_or(world_data_version);
  Chunk chunk;
  if (const NbtList* list = nbt_value_as_list(nbt_compound_get(top, "sections"))) {
    auto position = read_chunk_position(top, nullptr);
    if (!position) return std::unexpected(position.error());
    auto y_pos = nbt_value_as_int(nbt_compound_get(top, "yPos"));
    if (!y_pos) return nbt_error("chunk missing yPos");
    if (*y_pos < kMinSectionY || *y_pos > kMaxSectionY) {
      return nbt_error(fmt::format("chunk yPos {} out of range", *y_pos));
    }
    auto sections = read_sections(*list, *y_pos, kMaxSectionY, AboveRange::Refuse);
    if (!sections) return std::unexpected(sections.error());
    std::tie(chunk.x, chunk.z) = *position;
    chunk.min_y = *y_pos;
    chunk.sections = index_sections_by_y(std::move(*sections), *y_pos);
    chunk.format = ChunkFormat::Sectioned;
    mark_compact_sections(chunk.sections, data_version);
    return chunk;
  }
  const NbtValue* level = nbt_compound_get(top, "Level");
  const NbtList* list = nbt_value_as_list(nbt_compound_get(level, "Sections"));
  if (list == nullptr) return nbt_error("chunk format not recognized");
  auto position = read_chunk_position(top, level);
  if (!position) return std::unexpected(position.error());
  std::tie(chunk.x, chunk.z) = *position;
  bool palettes = std::any_of(list->begin(), list->end(), [](const NbtValue& element) {
    return has_entry(element, "Palette") || has_entry(element, "BlockStates");
  });
  bool numeric = !palettes && std::any_of(list->begin(), list->end(),
                                          [](const NbtValue& e) { return has_entry(e, "Blocks"); });
  chunk.format = numeric ? ChunkFormat::LevelNumeric : ChunkFormat::LevelPalette;
  auto sections = read_sections(*list, 0, 15, AboveRange::Drop);
  if (!sections) return std::unexpected(sections.error());
  chunk.min_y = 0;
  chunk.sections = index_sections_by_y(std::move(*sections), 0);
  chunk.biomes = read_level_biomes(nbt_compound_get(level, "Biomes"));
  mark_compact_sections(chunk.sections, data_version);
  return chunk;
}

bool is_compact_block_states(std::size_t words, std::int32_t data_version) {
  if (words == 0) return false;
  if (data_version < kPaddedBlockStatesVersion) return true;
  std::size_t bits = words / 64;
  return bits > 0 && words == 64 * bits && 64 % bits != 0;
}

PackedArray::PackedArray(const std::vector<std::uint64_t>& words, std::uint32_t entries,
                         bool compact)
    : words_(words),
      bits_(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(words.size()) * 64 / entries, 65))) {
  if (bits_ == 0 || bits_ > 64) return;
  mask_ = bits_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits_) - 1;
  per_word_ = 64 / bits_;
  straddles_ = compact;
}

std::optional<std::uint64_t> PackedArray::get(std::uint32_t index) const {
  if (bits_ == 0) return 0;
  if (bits_ > 64) return std::nullopt;
  if (straddles_) {
    std::uint64_t bit = static_cast<std::uint64_t>(index) * bits_;
    std::uint64_t word = bit / 64, shift = bit % 64;
    if (word >= words_.size()) return std::nullopt;
    std::uint64_t value = words_[word] >> shift;
    if (shift + bits_ > 64) {
      if (word + 1 >= words_.size()) return std::nullopt;
      value |= words_[word + 1] << (64 - shift);
    }
    return value & mask_;
  }
  std::uint32_t word = index / per_word_;
  if (word >= words_.size()) return std::nullopt;
  return words_[word] >> ((index % per_word_) * bits_) & mask_;
}

std::optional<std::uint32_t> block_index_at(const ChunkSection& section, int lx, int ly, int lz) {
  if (section.palette.empty()) return std::nullopt;
  PackedArray array(section.block_data, kBlocksPerSection, section.compact_blocks);
  auto value = array.get(static_cast<std::uint32_t>(ly * 256 + lz * 16 + lx));
  if (!value || *value >= section.palette.size()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> biome_index_at(const ChunkSection& section, int lx, int ly, int lz) {
  if (section.biome_palette.empty()) return std::nullopt;
  PackedArray array(section.biome_data, kBiomeCellsPerSection);
  auto value = array.get(static_cast<std::uint32_t>((ly / 4) * 16 + (lz / 4) * 4 + lx / 4));
  if (!value || *value >= section.biome_palette.size()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

const BlockState* block_at(const ChunkSection& section, int lx, int ly, int lz) {
  auto index = block_index_at(section, lx, ly, lz);
  return index ? &section.palette[*index] : nullptr;
}

const std::string* biome_at(const ChunkSection& section, int lx, int ly, int lz) {
  auto index = biome_index_at(section, lx, ly, lz);
  return index ? &section.biome_palette[*index] : nullptr;
}

}  // namespace brask::worldmap
