/*
 * Drives the render-world-map command end to end through the command harness against a tiny save
 * whose only block is sand at column (100, 0), the spawn. Answers are decoded from base64 with
 * spng and compared with the renderer's own buffer. The tests cover the answer's keys, the
 * defaults and the spawn fallback, the exact refusal messages, and how malformed arguments are
 * refused by argument parsing before the body runs.
 */
#include "content/world_map.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <fstream>
#include <memory>

#include "content/plugin.hpp"
#include "folder/data_location.hpp"
#include "shared/base64.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"
#include "worldmap/render.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
namespace nbt = testing::nbt;
namespace world = testing::world;

// The PNG header fields the tests assert, plus the pixels decoded to 8-bit RGBA whatever the
// file's own format.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t color_type = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t interlaced = 0;
  std::vector<std::uint8_t> rgba;
};

// A base64 failure fails the test and returns an empty struct; spng failures are only EXPECTs, so
// decoding carries on and later assertions report the damage.
DecodedPng decode_png(const std::string& base64) {
  auto png = shared::base64_decode(base64);
  EXPECT_TRUE(png) << "not padded standard base64";
  DecodedPng out;
  if (!png) return out;
  // The deleter frees the context on every return path.
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png->data(), png->size());
  spng_ihdr header{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &header), 0);
  std::size_t size = 0;
  // For RGBA8 the size is width × height × 4, for example 16 × 8 × 4 = 512 bytes.
  EXPECT_EQ(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), 0);
  out.rgba.resize(size);
  EXPECT_EQ(spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, 0), 0);
  out.width = header.width;
  out.height = header.height;
  out.color_type = header.color_type;
  out.bit_depth = header.bit_depth;
  out.interlaced = header.interlace_method;
  return out;
}

class WorldMapCommand : public ::testing::Test {
 protected:
  // The data location must be managed and the plugin registered before build, and the capability
  // grant lets the harness call the command.
  void SetUp() override {
    folder::DataLocation location;
    location.root = dir_.path();
    location.instances = dir_ / "instances";
    app_.manage(std::make_shared<folder::DataLocation>(location));
    app_.register_plugin(make_content_plugin());
    app_.set_capabilities({"plugin:content|cmd_render_world_map"});
    app_.build();
    // Sand at y 60 in the column (100, 0) of a world whose spawn is (100, 0).
    region_ = world::make_world(save("world"), {.spawn_x = 100, .spawn_z = 0});
    world::RegionFile file;
    // Section y 3 covers heights 48 to 63, and chunk 6 covers x 96 to 111. So set(4, 12, 0, 1)
    // puts palette entry 1, the sand, at x 100, y 60, z 0.
    world::Section section{.y = 3, .palette = {{"minecraft:air"}, {"minecraft:sand"}}};
    section.set(4, 12, 0, 1);
    file.put(6, 0, nbt::document(world::sectioned_chunk(6, 0, -4, {section})));
    file.write(region_, 0, 0);
  }

  fs::path save(const std::string& name) { return dir_ / "instances" / "inst" / "saves" / name; }

  shell::Answer render(Json request) {
    return harness_.call("plugin:content|cmd_render_world_map", {{"request", std::move(request)}});
  }

  // Any key in `extra` overrides the minimal valid 1x1 request.
  static Json request(Json extra = Json::object()) {
    Json r = {{"instanceId", "inst"}, {"folderName", "world"}, {"width", 1}, {"height", 1}};
    r.update(extra);
    return r;
  }

  std::size_t cached_worlds() { return app_.state<worldmap::MapCache>().size(); }

  testing::TempDir dir_;
  fs::path region_;
  shell::App app_;
  testing::CommandHarness harness_{app_};
};

TEST_F(WorldMapCommand, AnswersThePictureAsBase64Png) {
  // Centre (104, 3) on a 16x8 tile puts the tile's corner at (96, -1). The sand at (100, 0) is
  // therefore column 4, row 1, whose alpha byte is checked below.
  auto answer = render(request({{"width", 16}, {"height", 8}, {"centerX", 104}, {"centerZ", 3}}));
  ASSERT_TRUE(answer) << answer.error().dump();
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  // Keys appear in the order the WorldMapResult record lists its fields.
  EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "png"}));
  EXPECT_EQ((*answer)["width"], 16);
  EXPECT_EQ((*answer)["height"], 8);
  DecodedPng png = decode_png((*answer)["png"].get<std::string>());
  EXPECT_EQ(png.width, 16u);
  EXPECT_EQ(png.height, 8u);
  EXPECT_EQ(png.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.interlaced, 0);
  // The same picture as the renderer's buffer: one sand pixel at (100, 0) among empty ones.
  auto world = app_.state<worldmap::MapCache>().entry({"inst", "world", "minecraft:overworld"},
                                                      save("world"));
  ASSERT_TRUE(world);
  // Equality with the direct render shows the PNG round trip loses no pixel.
  worldmap::MapImage image = worldmap::render_map_image(**world, 104, 3, 16, 8);
  EXPECT_EQ(png.rgba, image.rgba);
  EXPECT_EQ(png.rgba[4 * (1 * 16 + 4) + 3], 255);
}

TEST_F(WorldMapCommand, DefaultsAndTheSpawn) {
  // The world holds one block, so an opaque pixel is the sand.
  auto sand_at_centre = [&](Json extra) {
    auto answer = render(request(std::move(extra)));
    EXPECT_TRUE(answer) << answer.error().dump();
    if (!answer) return false;
    // Byte 3 is the alpha of the first pixel, which on a 1x1 tile is the centre itself.
    return decode_png((*answer)["png"].get<std::string>()).rgba[3] == 255;
  };
  // Without a full centre the tile is centred on the spawn.
  EXPECT_TRUE(sand_at_centre(Json::object()));
  EXPECT_TRUE(sand_at_centre({{"centerX", 0}}));
  // A null value counts as absent, so this centre is incomplete as well.
  EXPECT_TRUE(sand_at_centre({{"centerX", nullptr}, {"centerZ", 0}}));
  // An explicit (0, 0) lies 100 blocks from the sand, so the pixel is empty.
  EXPECT_FALSE(sand_at_centre({{"centerX", 0}, {"centerZ", 0}}));
  // Unknown keys are ignored rather than refused.
  EXPECT_TRUE(sand_at_centre({{"centerX", 100}, {"centerZ", 0}, {"unknownKey", true}}));
  // No dimension and the overworld are one world.
  EXPECT_TRUE(sand_at_centre({{"dimension", "minecraft:overworld"}, {"water", nullptr}}));
  // One entry proves an absent dimension and the explicit overworld share a cache key.
  EXPECT_EQ(cached_worlds(), 1u);

  // Width and height 0 are taken as 1.
  auto answer = render(request({{"width", 0}, {"height", 0}}));
  ASSERT_TRUE(answer);
  // Whole-object equality also proves no extra key is answered.
  EXPECT_EQ(*answer, (Json{{"width", 1}, {"height", 1}, {"png", (*answer)["png"]}}));
  DecodedPng png = decode_png((*answer)["png"].get<std::string>());
  EXPECT_EQ(png.width, 1u);
  EXPECT_EQ(png.height, 1u);
  EXPECT_EQ(png.rgba.size(), 4u);
}

TEST_F(WorldMapCommand, Refusals) {
  // The third argument makes a legacy-layout save; the second save's level.dat is not gzipped.
  world::make_world(save("legacy"), {}, true);
  world::make_world(save("plain"), {.gzipped = false});
  const std::string invalid_name = "i/o error: Invalid argument (os error 22)";
  struct Case {
    Json extra;
    std::string message;
  } cases[] = {
      {{{"instanceId", ".."}}, invalid_name},
      {{{"instanceId", ""}}, invalid_name},
      {{{"folderName", "../../../../etc"}}, invalid_name},
      {{{"folderName", "a\\b"}}, invalid_name},
      {{{"folderName", "legacy"}, {"dimension", "minecraft:the_nether"}},
       "unsupported: dimension minecraft:the_nether: this world uses the legacy layout and only "
       "has an overworld"},
      {{{"dimension", "minecraft:the_end"}},
       "unsupported: dimension minecraft:the_end not found in world"},
      {{{"dimension", "minecraft:../../../x"}},
       "invalid argument: dimension minecraft:../../../x is not a namespaced id"},
      {{{"folderName", "plain"}},
       "region parse error: failed to decompress level.dat: invalid gzip header"},
      {{{"folderName", "missing"}},
       "i/o error: " + save("missing").string() + " is not a directory"},
      {{{"width", 4097}}, "invalid argument: tile size 4097x1 exceeds 4096 blocks on a side"},
      {{{"height", 100000}}, "invalid argument: tile size 1x100000 exceeds 4096 blocks on a side"},
  };
  // Every refusal from the body is a record of kind WorldMap with the exact message.
  for (const Case& c : cases) {
    auto answer = render(request(c.extra));
    ASSERT_FALSE(answer) << c.extra.dump();
    EXPECT_EQ(answer.error(), (Json{{"kind", "WorldMap"}, {"message", c.message}}))
        << c.extra.dump();
  }
  // Nothing of the refused requests was cached.
  EXPECT_EQ(cached_worlds(), 0u);
}

TEST_F(WorldMapCommand, MalformedRequestsAreRefusedBeforeTheBody) {
  // Each value breaks its field's type: a fraction, a negative unsigned size, 2^31 beyond int32, a
  // string for a bool, and null for a required string.
  for (Json extra : {Json{{"width", 1.5}}, Json{{"width", -1}}, Json{{"centerX", 2147483648}},
                     Json{{"water", "yes"}}, Json{{"instanceId", nullptr}}}) {
    auto answer = render(request(extra));
    ASSERT_FALSE(answer) << extra.dump();
    // Parsing refusals are plain strings, unlike the body's records.
    ASSERT_TRUE(answer.error().is_string()) << answer.error().dump();
    EXPECT_TRUE(answer.error().get<std::string>().starts_with(
        "invalid args `request` for command `cmd_render_world_map`"))
        << answer.error().get<std::string>();
  }
  // Leaving out `request` altogether is refused too.
  auto missing = harness_.call("plugin:content|cmd_render_world_map", Json::object());
  ASSERT_FALSE(missing);
}

}  // namespace
}  // namespace brask::content
