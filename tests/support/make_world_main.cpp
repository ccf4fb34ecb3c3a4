// A small saved world for the browser tests of the world map, written by the world builder:
//   brask_make_world WORLD_FOLDER
// Sixteen chunks around the origin (blocks -32..31 on both axes): grass with a pond in the middle
// and a band of sand, coloured wool along the x axis and stone to the north-west, so that tiles
// on every side of the origin have something to show.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/world_builder.hpp"

namespace {

namespace nbt = brask::testing::nbt;
namespace world = brask::testing::world;

// The surface block at world column (x, z).
std::string surface(int x, int z) {
  if (x * x + z * z < 64) return "minecraft:water";
  if (z >= 16 && z < 20) return "minecraft:sand";
  if (z == 0 || z == -1) return x < 0 ? "minecraft:red_wool" : "minecraft:blue_wool";
  if (x < -16 && z < -16) return "minecraft:stone";
  return "minecraft:grass_block";
}

nbt::Tag chunk(int cx, int cz) {
  // Section 3 holds y 48..63; the surface lies at y 60 on top of dirt.
  world::Section section{.y = 3,
                         .palette = {{"minecraft:air"}, {"minecraft:dirt"}},
                         .biome_palette = {"minecraft:plains"}};
  auto index_of = [&](const std::string& name) {
    for (std::size_t i = 0; i < section.palette.size(); ++i) {
      if (section.palette[i].name == name) return static_cast<std::uint16_t>(i);
    }
    section.palette.push_back({name});
    return static_cast<std::uint16_t>(section.palette.size() - 1);
  };
  for (int lz = 0; lz < 16; ++lz) {
    for (int lx = 0; lx < 16; ++lx) {
      for (int ly = 0; ly < 12; ++ly) section.set(lx, ly, lz, 1);
      section.set(lx, 12, lz, index_of(surface(cx * 16 + lx, cz * 16 + lz)));
    }
  }
  return world::sectioned_chunk(cx, cz, -4, {section});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: brask_make_world WORLD_FOLDER\n";
    return 2;
  }
  std::filesystem::path region_folder = world::make_world(argv[1], {}, true);
  // Chunks -2..1 lie in the regions -1 and 0 of each axis.
  for (int rz = -1; rz <= 0; ++rz) {
    for (int rx = -1; rx <= 0; ++rx) {
      world::RegionFile file;
      for (int cz = rz * 32; cz < rz * 32 + 32; ++cz) {
        for (int cx = rx * 32; cx < rx * 32 + 32; ++cx) {
          if (cx < -2 || cx > 1 || cz < -2 || cz > 1) continue;
          file.put(cx, cz, nbt::document(chunk(cx, cz)));
        }
      }
      file.write(region_folder, rx, rz);
    }
  }
  return 0;
}
