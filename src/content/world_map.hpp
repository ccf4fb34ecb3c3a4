#pragma once

// The world-map command's body: one square tile of a save's map, drawn from the worlds the
// process keeps prepared and sent as a PNG file in base64.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "content/content_error.hpp"
#include "shared/record_fields.hpp"
#include "worldmap/map_cache.hpp"

namespace brask::content {

// A tile side beyond this is refused: the picture's buffers grow with its square.
inline constexpr std::uint32_t kMaxTileSide = 4096;

struct WorldMapRequest {
  std::string instance_id;
  std::string folder_name;
  std::uint32_t width = 0;   // 0 is taken as 1
  std::uint32_t height = 0;  // 0 is taken as 1
  // The centre is used only when both are given; otherwise the world's spawn.
  std::optional<std::int32_t> center_x;
  std::optional<std::int32_t> center_z;
  std::optional<std::string> dimension;  // "minecraft:overworld" when absent
  std::optional<bool> water;             // each switch is on when absent
  std::optional<bool> shading;
  std::optional<bool> altitude_shading;
};

struct WorldMapResult {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string png;  // the PNG file in padded standard base64, without any prefix
};

// Checks the request's names and sizes before any path is built, prepares the world (or takes
// it from `cache`) and draws the tile. `instances` is the data folder's instances folder.
std::expected<WorldMapResult, ContentError> render_world_map_request(
    worldmap::MapCache& cache, const std::filesystem::path& instances,
    const WorldMapRequest& request);

}  // namespace brask::content

namespace brask::shared {

template <>
struct Record<content::WorldMapRequest> {
  static constexpr std::string_view name = "WorldMapRequest";
  static auto fields(content::WorldMapRequest& r) {
    return std::tuple{field("instanceId", r.instance_id),
                      field("folderName", r.folder_name),
                      field("width", r.width),
                      field("height", r.height),
                      field("centerX", r.center_x),
                      field("centerZ", r.center_z),
                      field("dimension", r.dimension),
                      field("water", r.water),
                      field("shading", r.shading),
                      field("altitudeShading", r.altitude_shading)};
  }
};

template <>
struct Record<content::WorldMapResult> {
  static constexpr std::string_view name = "WorldMapResult";
  static auto fields(content::WorldMapResult& r) {
    return std::tuple{field("width", r.width), field("height", r.height), field("png", r.png)};
  }
};

}  // namespace brask::shared
