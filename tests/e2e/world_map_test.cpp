// The map command through the real launcher: a tile of a saved world, and worlds whose files are
// not what they should be, answered without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "launcher_run.hpp"
#include "shared/base64.hpp"
#include "support/world_builder.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
namespace nbt = testing::nbt;
namespace world = testing::world;
using testing::call_line;

// Asks for a 32 × 16 tile of the world in saves folder `folder` of instance "inst".
Json tile_request(std::string_view folder) {
  return {
      {"request", {{"instanceId", "inst"}, {"folderName", folder}, {"width", 32}, {"height", 16}}}};
}

TEST(WorldMap, RendersATileOfASavedWorld) {
  testing::TempDir dir;
  fs::path saves = dir / "home" / ".brask" / "instances" / "inst" / "saves";
  fs::path region = world::make_world(saves / "world", {.spawn_x = 8, .spawn_z = 8});
  // Palette entry 1 is sand; the loops set row 12 of section 3 to it in every column of the chunk,
  // so the tile has a full layer to draw.
  world::Section section{.y = 3, .palette = {{"minecraft:air"}, {"minecraft:sand"}}};
  for (int lz = 0; lz < 16; ++lz) {
    for (int lx = 0; lx < 16; ++lx) section.set(lx, 12, lz, 1);
  }
  world::RegionFile file;
  // Chunk 0, 0 goes into the region file that make_world's returned folder holds.
  file.put(0, 0, nbt::document(world::sectioned_chunk(0, 0, -4, {section})));
  file.write(region, 0, 0);
  // A level.dat that is a pipe, and a region file that is one.
  fs::path piped = saves / "piped";
  world::make_world(piped, {});
  fs::remove(piped / "level.dat");
  // A FIFO in place of level.dat: answer 2 must come back as the error below.
  ASSERT_EQ(::mkfifo((piped / "level.dat").c_str(), 0600), 0);
  fs::path odd_region = world::make_world(saves / "odd", {});
  // A FIFO as the region file r.0.0.mca: answer 3 must still succeed.
  ASSERT_EQ(::mkfifo((odd_region / "r.0.0.mca").c_str(), 0600), 0);

  // The three calls go in one run, with ids 1 to 3, and each answer is fetched by its id.
  auto run = testing::run_launcher(
      dir, call_line(1, "plugin:content|cmd_render_world_map", tile_request("world")) +
               call_line(2, "plugin:content|cmd_render_world_map", tile_request("piped")) +
               call_line(3, "plugin:content|cmd_render_world_map", tile_request("odd")));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;

  const Json* tile = run.answer(1);
  ASSERT_TRUE(tile && (*tile)["ok"].get<bool>()) << (tile ? tile->dump() : "no answer");
  EXPECT_EQ((*tile)["value"]["width"], 32);
  EXPECT_EQ((*tile)["value"]["height"], 16);
  auto png = shared::base64_decode((*tile)["value"]["png"].get<std::string>());
  ASSERT_TRUE(png);
  // The eight-byte PNG signature.
  EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));

  const Json* piped_answer = run.answer(2);
  ASSERT_TRUE(piped_answer);
  // The error carries the kind WorldMap and the operating system's message for the failed read.
  EXPECT_EQ((*piped_answer)["error"],
            (Json{{"kind", "WorldMap"}, {"message", "i/o error: Invalid argument (os error 22)"}}));
  const Json* odd = run.answer(3);
  ASSERT_TRUE(odd && (*odd)["ok"].get<bool>());
}

}  // namespace
}  // namespace brask
