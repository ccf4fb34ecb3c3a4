#include "worldmap/render.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace brask::worldmap {
namespace {

// Coordinates are 64-bit: a tile far out, or a chunk claiming a far position, must not overflow.
std::int64_t chunk_of(std::int64_t block) { return block >> 4; }

std::uint32_t channel(std::uint32_t rgb, int shift) { return rgb >> shift & 0xff; }

// Water deeper than one block lets less of the floor show through.
std::uint32_t blend_water(const MapPixel& pixel, std::int64_t depth) {
  std::int64_t d = depth < 2 ? 1 : depth;
  float t = std::clamp(0.5f + static_cast<float>(d) * -0.0125f, 0.0f, 1.0f);
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    float mixed = static_cast<float>(channel(pixel.surface_rgb, shift)) * (1.0f - t) +
                  static_cast<float>(channel(pixel.floor_rgb, shift)) * t;
    out |= static_cast<std::uint32_t>(mixed) << shift;
  }
  return out;
}

// The height difference along one axis: twice the difference of the two neighbours inside,
// the one-sided difference at an edge, none in an image one pixel across.
std::int64_t slope(std::int64_t before, std::int64_t here, std::int64_t after, std::uint32_t at,
                   std::uint32_t size) {
  if (size == 1) return 0;
  if (at == 0) return after - here;
  if (at == size - 1) return here - before;
  return 2 * (after - before);
}

std::uint32_t shade_slope(const std::vector<MapPixel>& pixels, std::uint32_t width,
                          std::uint32_t height, std::uint32_t px, std::uint32_t pz, bool altitude) {
  const std::size_t i = static_cast<std::size_t>(pz) * width + px;
  const MapPixel& pixel = pixels[i];
  auto surface = [&](std::size_t at) -> std::int64_t { return pixels[at].surface_y; };
  std::int64_t h = pixel.floor_y;
  std::int64_t dz = slope(pz > 0 ? surface(i - width) : 0, h,
                          pz + 1 < height ? surface(i + width) : 0, pz, height);
  std::int64_t dx =
      slope(px > 0 ? surface(i - 1) : 0, h, px + 1 < width ? surface(i + 1) : 0, px, width);
  float s = static_cast<float>(std::clamp<std::int64_t>(dx + dz, -8, 8));
  if (altitude) {
    s += std::clamp(static_cast<float>((h - 64) * 12) / 256.0f, -4.0f, 12.0f);
  }
  auto delta = static_cast<std::int64_t>(s * 8.0f);
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    std::int64_t c = std::clamp<std::int64_t>(channel(pixel.surface_rgb, shift) + delta, 0, 255);
    out |= static_cast<std::uint32_t>(c) << shift;
  }
  return out;
}

// Copies the columns of a chunk that fall inside the picture into its buffers. The chunk's own
// position places it, not the slot it was read from.
void draw_chunk(const ChunkSurface& chunk, std::int64_t start_x, std::int64_t start_z,
                std::uint32_t width, std::uint32_t height, bool water,
                std::vector<MapPixel>& pixels) {
  const std::int64_t origin_x = std::int64_t{chunk.x} * 16 - start_x;
  const std::int64_t origin_z = std::int64_t{chunk.z} * 16 - start_z;
  for (int lz = 0; lz < 16; ++lz) {
    const std::int64_t pz = origin_z + lz;
    if (pz < 0 || pz >= height) continue;
    for (int lx = 0; lx < 16; ++lx) {
      const std::int64_t px = origin_x + lx;
      if (px < 0 || px >= width) continue;
      const ColumnSurface& column = chunk.columns[static_cast<std::size_t>(lz * 16 + lx)];
      MapPixel& pixel = pixels[static_cast<std::size_t>(pz) * width + static_cast<std::size_t>(px)];
      if (water) {
        pixel = {column.surface_rgb, column.floor_rgb, column.surface_y, column.floor_y};
      } else {
        pixel = {column.top_rgb, 0, 0, column.top_y};
      }
    }
  }
}

}  // namespace

std::vector<std::uint8_t> shade_pixels(const std::vector<MapPixel>& pixels, std::uint32_t width,
                                       std::uint32_t height, RenderOptions options) {
  std::vector<std::uint8_t> rgba(pixels.size() * 4);
  for (std::uint32_t pz = 0; pz < height; ++pz) {
    for (std::uint32_t px = 0; px < width; ++px) {
      const std::size_t i = static_cast<std::size_t>(pz) * width + px;
      const MapPixel& pixel = pixels[i];
      std::uint32_t rgb = pixel.surface_rgb;
      if (rgb == 0) continue;
      if (options.water) {
        std::int64_t depth = std::int64_t{pixel.surface_y} - pixel.floor_y;
        if (depth != 0) {
          rgb = blend_water(pixel, depth);
        } else if (options.shading) {
          rgb = shade_slope(pixels, width, height, px, pz, options.altitude_shading);
        }
      }
      // A colour that comes out black is drawn as nothing, like an empty column.
      if (rgb == 0) continue;
      rgba[4 * i] = static_cast<std::uint8_t>(rgb >> 16);
      rgba[4 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
      rgba[4 * i + 2] = static_cast<std::uint8_t>(rgb);
      rgba[4 * i + 3] = 255;
    }
  }
  return rgba;
}

MapImage render_map_image(WorldEntry& world, std::int32_t center_x, std::int32_t center_z,
                          std::uint32_t width, std::uint32_t height, RenderOptions options) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  const std::int64_t start_x = std::int64_t{center_x} - width / 2;
  const std::int64_t start_z = std::int64_t{center_z} - height / 2;
  std::vector<MapPixel> pixels(static_cast<std::size_t>(width) * height);

  // The chunks are fetched side by side (a cold tile reads and decodes about a thousand of
  // them), a batch of rows at a time so that a large tile does not hold all of its chunks, then
  // drawn in order: rows of chunks from north to south, each row west to east.
  const std::int64_t first_x = chunk_of(start_x), last_x = chunk_of(start_x + width - 1);
  const std::int64_t first_z = chunk_of(start_z), last_z = chunk_of(start_z + height - 1);
  const auto across = static_cast<std::size_t>(last_x - first_x + 1);
  const auto rows_per_batch = static_cast<std::int64_t>(std::max<std::size_t>(1, 1024 / across));
  std::vector<ChunkRef> chunks;
  for (std::int64_t batch_z = first_z; batch_z <= last_z; batch_z += rows_per_batch) {
    const std::int64_t rows = std::min(rows_per_batch, last_z - batch_z + 1);
    chunks.assign(across * static_cast<std::size_t>(rows), nullptr);
    tbb::parallel_for(std::size_t{0}, chunks.size(), [&](std::size_t i) {
      chunks[i] =
          world.chunk(static_cast<std::int32_t>(first_x + static_cast<std::int64_t>(i % across)),
                      static_cast<std::int32_t>(batch_z + static_cast<std::int64_t>(i / across)));
    });
    for (const ChunkRef& chunk : chunks) {
      if (chunk) draw_chunk(*chunk, start_x, start_z, width, height, options.water, pixels);
    }
  }
  return MapImage{shade_pixels(pixels, width, height, options), width, height};
}

}  // namespace brask::worldmap
