#pragma once

// The colour tables of worlds older than block states: "colors.csv" (block id; data value;
// colour) and "biome_colors.csv" (biome id; grass; foliage; water), stored in the program.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "worldmap/color_tables.hpp"
#include "worldmap/error.hpp"

namespace brask::worldmap {

// Both tables from the texts stored in the program.
std::expected<ColorTables, WorldMapError> load_legacy_color_tables();
// Both tables from texts of the caller's.
std::expected<ColorTables, WorldMapError> load_legacy_color_tables(std::string_view block_csv,
                                                                   std::string_view biome_csv);

// An id field of line `line` (counted from 0) named `name` ("block id", "block data", "biome
// id"): trimmed, a 16-bit unsigned decimal with an optional "+". A missing field is none.
std::expected<std::uint16_t, std::string> parse_csv_field(std::optional<std::string_view> field,
                                                          std::size_t line, std::string_view name);
// A colour field of "biome_colors.csv" named `name` ("grass", "foliage", "water"), trimmed.
std::expected<std::uint32_t, std::string> parse_csv_color(std::optional<std::string_view> field,
                                                          std::size_t line, std::string_view name);

}  // namespace brask::worldmap
