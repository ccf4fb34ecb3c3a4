#pragma once

// Block colours and biome tints of one world, read from the colour documents stored in the
// program (color_documents.hpp) and turned into the colour of each block state the map draws.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "shared/strict_json.hpp"
#include "worldmap/error.hpp"

namespace brask::worldmap {

// Which biome colour a block takes on.
enum class TintKind : std::uint8_t { None = 0, Grass = 1, Foliage = 2, Water = 3, DryFoliage = 4 };

struct TintedColor {
  std::uint32_t rgb = 0;
  TintKind tint = TintKind::None;

  bool operator==(const TintedColor&) const = default;
};

// A block's colour, either one for every state or one per exact set of state bits.
struct PerStateColor {
  std::map<std::vector<std::uint32_t>, TintedColor> states;  // ascending bit lists
  TintedColor fallback;                                      // the document's "default"
};
using BlockColor = std::variant<TintedColor, PerStateColor>;

// A biome's colours; 0 means the biome does not give that one.
struct BiomeTint {
  std::uint32_t grass = 0;
  std::uint32_t foliage = 0;
  std::uint32_t water = 0;
  std::uint32_t dry_foliage = 0;

  bool operator==(const BiomeTint&) const = default;
};

// What the map needs of one block state.
struct ResolvedColor {
  std::uint32_t rgb = 0;
  TintKind tint = TintKind::None;
  bool transparent = false;
  bool water = false;
  bool foliage = false;

  bool operator==(const ResolvedColor&) const = default;
};

using BlockProperties = std::span<const std::pair<std::string, std::string>>;

struct ColorTables {
  std::unordered_map<std::string, BlockColor> block_colors;
  // property name -> (property value -> state bit)
  std::unordered_map<std::string, std::unordered_map<std::string, std::uint16_t>> state_bits;
  std::unordered_set<std::string> transparent;
  std::unordered_set<std::string> water;
  std::unordered_set<std::string> foliage;
  // Tints by biome name, sorted bytewise by name (documents of named biomes).
  std::vector<std::pair<std::string, BiomeTint>> named_tints;
  // Tints by biome id (documents of numbered biomes and the CSV tables).
  std::optional<std::array<std::optional<BiomeTint>, 256>> numeric_tints;
  // (block id << 4 | data value) -> colour (the CSV tables of worlds before block states).
  std::unordered_map<std::uint32_t, ResolvedColor> numeric_block_colors;
};

// Reads a colour document with the block group document stored in the program; `numeric_biomes`
// when its tints are keyed by biome id. Every failure is a `ColorMapping` error.
std::expected<ColorTables, WorldMapError> load_color_tables(std::string_view document,
                                                            bool numeric_biomes);
// Same, with a block group document of the caller's.
std::expected<ColorTables, WorldMapError> load_color_tables(std::string_view document,
                                                            bool numeric_biomes,
                                                            std::string_view block_groups);

// The colour of a block state; an unknown block is white without tint. Never fails.
ResolvedColor resolve_block_color(const ColorTables& tables, std::string_view name,
                                  BlockProperties properties);

// The tint of a named biome (binary search over the sorted names); none when unknown.
std::optional<BiomeTint> find_named_tint(const ColorTables& tables, std::string_view name);

// Value parsers of the documents; each error is the text of a `ColorMapping` error.
// A colour text: hexadecimal of at most 32 bits, an optional leading "+".
std::expected<std::uint32_t, std::string> parse_color_text(std::string_view text);
std::expected<std::uint32_t, std::string> parse_color_value(const shared::JsonNode& value);
// A colour text, or {"color": text, "properties": tint bit mask}.
std::expected<TintedColor, std::string> parse_block_color(const shared::JsonNode& value);
// An array of up to four colours: grass, foliage, water, dry foliage.
std::expected<BiomeTint, std::string> parse_biome_tint(const shared::JsonNode& value);
// The texts of an array; anything else reads as empty.
std::vector<std::string> read_block_group_list(const shared::JsonNode& value);
// The tint a "properties" bit mask selects: 2 grass, else 4 foliage, else 8 water, else 128 dry
// foliage, else none.
TintKind tint_from_mask(std::uint64_t mask);
// The ascending bits of a state key: standard base64 of a bit set, bit n being bit n mod 8 of
// byte n / 8; a "=" ends the text.
std::expected<std::vector<std::uint32_t>, std::string> decode_state_key(std::string_view key);

}  // namespace brask::worldmap
