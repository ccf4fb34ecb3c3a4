/*
 * Turns a world-map request into a base64 PNG tile. Names, dimension and tile size are all checked
 * before any path is joined or the disk is read. The world is then fetched from or prepared in the
 * map cache under the key (instance, folder, dimension). The centre is chosen, the RGBA image is
 * drawn with the request's switches, and the image is encoded. Failures carry kind WorldMap,
 * except PNG encoding failures, which carry WorldMapPng.
 */
#include "content/world_map.hpp"

#include <fmt/format.h>

#include <system_error>

#include "shared/base64.hpp"
#include "shared/paths.hpp"
#include "worldmap/png.hpp"
#include "worldmap/render.hpp"

namespace brask::content {
namespace {

using worldmap::WorldMapError;

// Keeps only the worldmap error's formatted text (for example "invalid argument: ..."), so every
// caller sees kind WorldMap whatever the inner kind was.
ContentError world_map_error(const WorldMapError& error) {
  return {ContentError::Kind::WorldMap, error.text()};
}

ContentError invalid_argument(std::string text) {
  return world_map_error({WorldMapError::Kind::InvalidArgument, std::move(text)});
}

}  // namespace

std::expected<WorldMapResult, ContentError> render_world_map_request(
    worldmap::MapCache& cache, const std::filesystem::path& instances,
    const WorldMapRequest& request) {
  // A bad name is reported as an io error with errc::invalid_argument, not as InvalidArgument, so
  // its text is the operating system's "Invalid argument" message; "..", "" and "a\\b" all land
  // here.
  if (!shared::is_plain_component(request.instance_id) ||
      !shared::is_plain_component(request.folder_name)) {
    return std::unexpected(
        world_map_error(WorldMapError::io(std::make_error_code(std::errc::invalid_argument))));
  }
  std::string dimension = request.dimension.value_or(std::string(worldmap::kOverworld));
  if (!worldmap::is_valid_dimension(dimension)) {
    return std::unexpected(
        invalid_argument(fmt::format("dimension {} is not a namespaced id", dimension)));
  }
  // Zero passes this check and is widened to 1 only at render time.
  if (request.width > kMaxTileSide || request.height > kMaxTileSide) {
    return std::unexpected(
        invalid_argument(fmt::format("tile size {}x{} exceeds {} blocks on a side", request.width,
                                     request.height, kMaxTileSide)));
  }

  // A missing save directory or an unreadable level.dat comes back as the error here; the tests
  // show such failures leave no cache entry.
  auto world = cache.entry({request.instance_id, request.folder_name, dimension},
                           instances / request.instance_id / "saves" / request.folder_name);
  if (!world) return std::unexpected(world_map_error(world.error()));

  // Both must be present: centerX alone falls back to the spawn on both axes.
  bool centred = request.center_x && request.center_z;
  std::int32_t center_x = centred ? *request.center_x : (*world)->spawn_x;
  std::int32_t center_z = centred ? *request.center_z : (*world)->spawn_z;
  worldmap::RenderOptions options{request.water.value_or(true), request.shading.value_or(true),
                                  request.altitude_shading.value_or(true)};
  // The max with 1 turns a 0x0 request into a 1x1 image, and the answer reports the image's own
  // size.
  worldmap::MapImage image = worldmap::render_map_image(
      **world, center_x, center_z, std::max<std::uint32_t>(request.width, 1),
      std::max<std::uint32_t>(request.height, 1), options);

  auto png = worldmap::encode_png(image.rgba, image.width, image.height);
  if (!png) return std::unexpected(ContentError{ContentError::Kind::WorldMapPng, png.error()});
  return WorldMapResult{image.width, image.height, shared::base64_encode(*png)};
}

}  // namespace brask::content
