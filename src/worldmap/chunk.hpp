#pragma once

// A chunk as the map reads it: its sections of 16 × 16 × 16 blocks with their palettes and
// packed arrays, in the three layouts game worlds have used, and the lookups of one block or
// biome cell inside a section.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "worldmap/error.hpp"
#include "worldmap/nbt.hpp"
#include "worldmap/packed_array.hpp"

namespace brask::worldmap {

struct BlockState {
  std::string name = {};
  std::vector<std::pair<std::string, std::string>> properties = {};  // in the document's order

  bool operator==(const BlockState&) const = default;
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

  bool operator==(const ChunkSection&) const = default;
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

  bool operator==(const Chunk&) const = default;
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

// The same straight from the document's bytes, without building its tree: what `parse_chunk`
// makes of `read_nbt_root`, including the first fault of a damaged document (an `Nbt` error
// with the reader's text). Chunks are decoded by the thousand, and most of a chunk's bytes
// (light, heightmaps, block entities) are checked and passed over.
std::expected<Chunk, WorldMapError> read_chunk(std::string_view document,
                                               std::int32_t world_data_version = 0);

// What a chunk document holds that decides its layout and content, gathered from its tree or
// from its bytes; `assemble_chunk` then applies the layout rules. Lookups see the first entry
// of a name.
struct ChunkParts {
  std::optional<std::int32_t> data_version;  // "DataVersion", when an integer
  bool root_has_x = false;                   // the root holds "xPos" (of any kind)
  bool root_has_z = false;
  std::optional<std::int32_t> root_x, root_z, y_pos, level_x, level_z;
  bool has_sections = false;  // the root's "sections" is a List
  std::vector<ChunkSection> sections = {};
  bool has_level_sections = false;  // "Level" is a compound whose "Sections" is a List
  std::vector<ChunkSection> level_sections = {};
  bool level_palettes = false;  // a "Level" section holds "Palette" or "BlockStates"
  bool level_blocks = false;    // a "Level" section holds "Blocks"
  ChunkBiomes level_biomes = {};
};
ChunkParts chunk_parts(const NbtRoot& root);
std::expected<ChunkParts, WorldMapError> read_chunk_parts(std::string_view document);
std::expected<Chunk, WorldMapError> assemble_chunk(ChunkParts parts,
                                                   std::int32_t world_data_version);
// The biomes of the "Level" layouts from their "Biomes" value.
ChunkBiomes read_level_biomes(const NbtValue* value);
ChunkSection parse_chunk_section(const NbtValue& section);
BlockState parse_block_state(const NbtValue& element);
// Sections sorted by y, made dense from `min_y` up (gaps filled with empty sections).
std::vector<ChunkSection> index_sections_by_y(std::vector<ChunkSection> sections,
                                              std::int32_t min_y);

// The palette index of a block (index ly × 256 + lz × 16 + lx) or biome cell, or none.
std::optional<std::uint32_t> block_index_at(const ChunkSection& section, int lx, int ly, int lz);
std::optional<std::uint32_t> biome_index_at(const ChunkSection& section, int lx, int ly, int lz);
const BlockState* block_at(const ChunkSection& section, int lx, int ly, int lz);
const std::string* biome_at(const ChunkSection& section, int lx, int ly, int lz);

}  // namespace brask::worldmap
