#pragma once

// One dimension of a saved world, prepared for drawing: where its region files are, its level
// data, its colour tables and the chunks decoded so far.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "worldmap/color_tables.hpp"
#include "worldmap/error.hpp"
#include "worldmap/nbt.hpp"
#include "worldmap/region_cache.hpp"

namespace brask::worldmap {

inline constexpr std::string_view kOverworld = "minecraft:overworld";

struct WorldEntry {
  std::filesystem::path region_folder;
  std::int32_t data_version = 0;
  std::int32_t spawn_x = 0;
  std::int32_t spawn_z = 0;
  // Shared by every world that uses the same colour document.
  std::shared_ptr<const ColorTables> tables;
  RegionCache regions;

  // Chunk (cx, cz) through the region cache: read, decoded and surveyed on first use; null when
  // it is absent or unreadable.
  ChunkRef chunk(std::int32_t cx, std::int32_t cz);
};

// Whether `dimension` is a namespaced id "ns:path" of [a-z0-9_.-] (and "/" in the path)
// without empty, "." or ".." segments: only such an id becomes part of a path.
bool is_valid_dimension(std::string_view dimension);

// Prepares `dimension` of the world in `world_folder`. Errors: the folder is not a directory
// (`Io`), the dimension is not in the world (`Unsupported`), level.dat cannot be read (`Io`),
// inflated (`Region`) or parsed (`Nbt`), or the colour tables fail (`ColorMapping`).
std::expected<std::shared_ptr<WorldEntry>, WorldMapError> open_world_entry(
    const std::filesystem::path& world_folder, std::string_view dimension);

// What the map takes from level.dat: the world's data version and its spawn point.
struct LevelData {
  std::int32_t data_version = 0;
  std::int32_t spawn_x = 0;
  std::int32_t spawn_z = 0;

  bool operator==(const LevelData&) const = default;
};

// level.dat's bytes (gzip, at most `kLevelDatCap` inflated, strings also in the game's
// modified UTF-8) read: `Region` when they do not inflate, `Nbt` when they are no document or
// its "Data" holds no "DataVersion". A spawn coordinate that is not there reads as 0.
std::expected<LevelData, WorldMapError> read_level_data(std::string_view bytes);

// "SpawnX" (index 0) or "SpawnZ" (index 2) of level.dat's "Data", else that element of
// "spawn"."pos" (a List of integers or floating-point numbers, or an IntArray); none when
// neither holds a number.
std::optional<std::int32_t> read_spawn_position(const NbtValue& data, int index);

}  // namespace brask::worldmap
