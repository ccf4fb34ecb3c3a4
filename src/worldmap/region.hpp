#pragma once

// Region files: "r.X.Z.mca", each holding up to 32 × 32 chunks behind a table of sector
// offsets. A chunk is read straight from its file on every load; nothing of the file is kept.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "worldmap/chunk.hpp"
#include "worldmap/error.hpp"

namespace brask::worldmap {

// The longest chunk a location entry can address: 255 sectors of 4096 bytes.
inline constexpr std::uint32_t kMaxChunkLength = 255 * 4096;

// Floor division by 32 and the slot inside the region, for negative coordinates too.
inline std::int32_t region_of(std::int32_t chunk) { return chunk >> 5; }
inline int region_slot_of(std::int32_t cx, std::int32_t cz) { return (cx & 31) + 32 * (cz & 31); }

std::string region_file_name(std::int32_t rx, std::int32_t rz);

// The decompressed document of chunk (cx, cz), or none when the file, the slot or the chunk is
// absent. `out` is replaced (its capacity reused).
std::expected<bool, WorldMapError> read_chunk_document(const std::filesystem::path& region_folder,
                                                       std::int32_t cx, std::int32_t cz,
                                                       std::string& out);

// Chunk (cx, cz) decoded, or none when it is absent. `world_data_version` stands in for a chunk
// without its own.
std::expected<std::optional<Chunk>, WorldMapError> load_chunk(
    const std::filesystem::path& region_folder, std::int32_t cx, std::int32_t cz,
    std::int32_t world_data_version = 0);

}  // namespace brask::worldmap
