#pragma once

// The top-down picture of a rectangle of one world: one pixel per block column in the colour of
// its highest visible block, optionally seen through water and shaded by slope and altitude.

#include <cstdint>
#include <vector>

#include "worldmap/world.hpp"

namespace brask::worldmap {

struct MapImage {
  std::vector<std::uint8_t> rgba;  // width × height pixels of red, green, blue, alpha; row 0 first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct RenderOptions {
  bool water = true;             // see through water; also enables the shading pass
  bool shading = true;           // slope shading (only with water)
  bool altitude_shading = true;  // the altitude term of the shading (only with shading)
};

// The width × height blocks around (center_x, center_z); pixel (px, pz) shows the column at
// (center_x − width / 2 + px, center_z − height / 2 + pz). Never fails: what cannot be read
// stays transparent. Width and height are at least 1.
MapImage render_map_image(WorldEntry& world, std::int32_t center_x, std::int32_t center_z,
                          std::uint32_t width, std::uint32_t height, RenderOptions options = {});

// One column as the picture's buffers hold it before shading.
struct MapPixel {
  std::uint32_t surface_rgb = 0;  // 0: empty
  std::uint32_t floor_rgb = 0;
  std::int32_t surface_y = 0;
  std::int32_t floor_y = 0;
};

// The shading pass and the conversion to RGBA, over buffers filled from the chunks' surfaces.
// With water off only `surface_rgb` counts.
std::vector<std::uint8_t> shade_pixels(const std::vector<MapPixel>& pixels, std::uint32_t width,
                                       std::uint32_t height, RenderOptions options);

}  // namespace brask::worldmap
