#pragma once

// A chunk as the map reads it: its sections of 16 × 16 × 16 blocks with their palettes and
// packed arrays, in the three layouts game worlds have used, and the lookups of one block or
// biome cell inside a section.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "worldmap/error.hpp"
#include "worldmap/nbt.hpp"

namespace brask::worldmap {

struct BlockState {
  std::string name = {};
  std::vector<std::pair<std::string, std::string>> properties = {};  // in the document's order
};

struct ChunkSection {
  std::int32_t y = 0;
  std::vector<BlockState> palette = {};
  std::vector<std::uint64_t> block_data = {};
  std::vector<std::string> biome_palette = {};
  std::vector<std::uint64_t> biome_data = {};
  std::vector<std::uint8_t> blocks = {};         // numeric block ids (the oldest layout)
  std::vector<std::uint8_t> block_nibbles = {};  // their data values, two per byte
  // Whether block states straddle 64-bit words (see `is_compact_block_states`).
  bool compact_blocks = false;
};

enum class ChunkFormat : std::uint8_t {
  Sectioned = 0,     // "sections" and "yPos" at the top level
  LevelPalette = 1,  // "Level" with block-state palettes
  LevelNumeric = 2,  // "Level" with numeric block ids
};

// Biomes of the "Level" layouts: one byte per column, or integers (one per column or per
// 4 × 4 × 4 cell).
using ChunkBiomes =
    std::variant<std::monostate, std::vector<std::uint8_t>, std::vector<std::int32_t>>;

struct Chunk {
  std::int32_t x = 0;
  std::int32_t z = 0;
  std::int32_t min_y = 0;  // section index of sections[0]
  std::vector<ChunkSection> sections;
  ChunkFormat format = ChunkFormat::Sectioned;
  ChunkBiomes biomes;
};

// Section indices a chunk may use; a chunk reaching outside is unreadable, so a hostile file
// cannot make the map reserve room for billions of sections.
inline constexpr std::int32_t kMinSectionY = -64;
inline constexpr std::int32_t kMaxSectionY = 64;

// The first DataVersion whose block states never straddle two 64-bit words.
inline constexpr std::int32_t kPaddedBlockStatesVersion = 2529;

// A decoded document: one of the three layouts, else `Nbt` "chunk format not recognized".
// `world_data_version` stands in for a chunk without its own "DataVersion".
std::expected<Chunk, WorldMapError> parse_chunk(const NbtRoot& root,
                                                std::int32_t world_data_version = 0);
ChunkSection parse_chunk_section(const NbtValue& section);
BlockState parse_block_state(const NbtValue& element);
// "xPos" and "zPos" of the root, or of `level` when the root has none.
std::expected<std::pair<std::int32_t, std::int32_t>, WorldMapError> read_chunk_position(
    const NbtValue& root, const NbtValue* level);
// Sections sorted by y, made dense from `min_y` up (gaps filled with empty sections).
std::vector<ChunkSection> index_sections_by_y(std::vector<ChunkSection> sections,
                                              std::int32_t min_y);

// The palette index of a block (index ly × 256 + lz × 16 + lx) or biome cell, or none.
std::optional<std::uint32_t> block_index_at(const ChunkSection& section, int lx, int ly, int lz);
std::optional<std::uint32_t> biome_index_at(const ChunkSection& section, int lx, int ly, int lz);
const BlockState* block_at(const ChunkSection& section, int lx, int ly, int lz);
const std::string* biome_at(const ChunkSection& section, int lx, int ly, int lz);

// A view of entries packed into 64-bit words, the bit width following from the array's length.
// Entries never straddle two words, except in the compact layout of older worlds.
class PackedArray {
 public:
  PackedArray(const std::vector<std::uint64_t>& words, std::uint32_t entries, bool compact = false);

  // The bit width (0 for an array too short to hold one bit per entry); above 64 the array
  // cannot be decoded.
  std::uint32_t bits() const { return bits_; }
  // The entry, or none beyond the array (or when it cannot be decoded).
  std::optional<std::uint64_t> get(std::uint32_t index) const;

 private:
  const std::vector<std::uint64_t>& words_;
  std::uint32_t bits_;
  std::uint32_t per_word_ = 0;
  std::uint64_t mask_ = 0;
  bool straddles_ = false;
};

// Whether a block-state array uses the compact layout: a world before the padded layout, or
// exactly 64 × bits words where entries cannot fill the words evenly.
bool is_compact_block_states(std::size_t words, std::int32_t data_version);

}  // namespace brask::worldmap
