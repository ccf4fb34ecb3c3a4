#pragma once

// The colour documents stored in the program (src/worldmap/colors, made by
// scripts/worldmap_colors) and the choice of one for a world by its DataVersion.

#include <cstdint>
#include <expected>
#include <string_view>

#include "worldmap/color_tables.hpp"
#include "worldmap/error.hpp"

namespace brask::worldmap {

enum class ColorDocumentKind {
  Legacy,         // the two CSV tables: worlds with numeric block ids
  NumericBiomes,  // block-state names, biome tints keyed by biome id
  NamedBiomes,    // block-state names, biome tints keyed by biome name
};

struct ColorDocument {
  ColorDocumentKind kind;
  std::int32_t min_data_version;  // of this document's range; 0 for the CSV tables
  std::string_view text;          // empty for the CSV tables
};

// Below 1451 the CSV tables; 1451 to 2833 a document of numbered biomes; from 2834 one of named
// biomes. Within a kind, the last document whose minimum DataVersion is not above
// `data_version`.
ColorDocument select_color_document(std::int32_t data_version);

// The tables of a chosen document.
std::expected<ColorTables, WorldMapError> load_color_document(const ColorDocument& document);

std::string_view block_group_document();
std::string_view legacy_block_csv();
std::string_view legacy_biome_csv();

}  // namespace brask::worldmap
