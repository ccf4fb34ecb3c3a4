// The world-map benchmark's own side (bench/worldmap/run.sh drives it):
//   generate <data root> <regions per side>
//       writes the world instances/bench/saves/world (modern layout, zlib) of that many regions
//       per side, and for each compression kind a world of two regions in
//       instances/bench/saves/<gzip|zlib|none|lz4>
//   decode <region folder>
//       reads, decodes and surveys every chunk of the folder on one thread, as a cold tile does;
//       prints "<processor seconds> <chunks>"
//   tiles <data root> <side>
//       cold and warm tiles of side × side blocks through the map command's body; prints
//       "<cold s> <warm s> <warm render s> <warm png+base64 s> <world preparation s>"
//   concurrent <data root> <side> <rounds>
//       8 tiles asked for at once on one world, cold then the same again warm; prints
//       "<cold p95 s> <warm p95 s>"
//   memory <data root>
//       8 worlds (links to the one world) each filled to its 2048 chunks; prints
//       "<peak KiB> <resident KiB> <resident KiB before>"
#include <libdeflate.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/process_memory.hpp"
#include "content/world_map.hpp"
#include "shared/base64.hpp"
#include "support/world_builder.hpp"
#include "worldmap/color_documents.hpp"
#include "worldmap/png.hpp"
#include "worldmap/region.hpp"
#include "worldmap/render.hpp"
#include "worldmap/surface.hpp"

namespace {

namespace fs = std::filesystem;
namespace nbt = brask::testing::nbt;
namespace world = brask::testing::world;
using namespace brask;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of the calling thread: per-core figures on a machine others share.
double thread_seconds() {
  // CLOCK_THREAD_CPUTIME_ID counts only the calling thread's processor time, so decode must do all
  // its work on this thread for the figure to be whole.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Terrain height of a column: rolling hills around sea level.
int terrain_height(int x, int z) {
  // Height is 64 plus waves of amplitude 10 and 4, so it stays between 50 and 78; at x = z = 0
  // every sine is 0 and the height is 64.
  double h = 64 + 10 * std::sin(x / 57.0) * std::cos(z / 43.0) + 4 * std::sin((x + 2 * z) / 13.0);
  return static_cast<int>(std::floor(h));
}

world::Block block_for(int y, int height, std::mt19937& random) {
  // Above the surface there is water up to y 62 and air higher, so columns whose surface is below
  // 62 are flooded.
  if (y > height) return {y <= 62 ? "minecraft:water" : "minecraft:air"};
  if (y == height) {
    // Surfaces below 63 are sand, under water or at the shore; the rest are grass.
    if (height < 63) return {"minecraft:sand"};
    return {"minecraft:grass_block", {{"snowy", "false"}}};
  }
  // The three blocks under the surface are dirt.
  if (y > height - 4) return {"minecraft:dirt"};
  // Mostly plain stone, with patches of other stones and ores.
  static const char* kStone[] = {"minecraft:andesite",  "minecraft:granite",  "minecraft:diorite",
                                 "minecraft:gravel",    "minecraft:coal_ore", "minecraft:iron_ore",
                                 "minecraft:copper_ore"};
  static const char* kDeep[] = {"minecraft:tuff", "minecraft:deepslate_iron_ore",
                                "minecraft:deepslate_gold_ore", "minecraft:deepslate_redstone_ore"};
  // Bedrock is checked after the dirt, which is safe since heights never go below 50.
  if (y == -64) return {"minecraft:bedrock"};
  // Nine blocks in ten are plain. Every draw comes from the chunk's own generator in a fixed
  // order, so the same chunk always gets the same blocks.
  bool plain = random() % 100 < 90;
  if (y < 0) {
    // Every block below y 0, ores included, carries axis=y.
    return {plain ? "minecraft:deepslate" : kDeep[random() % 4], {{"axis", "y"}}};
  }
  return {plain ? "minecraft:stone" : kStone[random() % 7]};
}

nbt::Tag palette_tag(const std::vector<world::Block>& palette) {
  std::vector<nbt::Tag> elements;
  for (const world::Block& block : palette) {
    nbt::Entries entry{{"Name", nbt::text(block.name)}};
    if (!block.properties.empty()) {
      nbt::Entries properties;
      for (const auto& [key, value] : block.properties)
        properties.emplace_back(key, nbt::text(value));
      entry.emplace_back("Properties", nbt::compound(properties));
    }
    elements.push_back(nbt::compound(entry));
  }
  // NBT tag type 10 is compound, so this is a list of compounds, each with Name and, only when
  // non-empty, Properties.
  return nbt::list_of(10, elements);
}

// A chunk as the game saves it: 24 sections with light, heightmaps, ticks and the other parts
// the map reads past.
std::string chunk_document(int cx, int cz) {
  // The seed depends only on the chunk coordinates, so a chunk comes out the same whatever order
  // regions are written in; generate writes them in parallel.
  std::mt19937 random(static_cast<unsigned>(cx) * 73856093u ^
                      static_cast<unsigned>(cz) * 19349663u);
  std::vector<nbt::Tag> sections;
  int top = 0;
  for (int lz = 0; lz < 16; ++lz) {
    // `top` is the highest surface among the chunk's 16 × 16 columns.
    for (int lx = 0; lx < 16; ++lx) top = std::max(top, terrain_height(cx * 16 + lx, cz * 16 + lz));
  }
  // Sections -4 to 19 cover y -64 to 319.
  for (int sy = -4; sy < 20; ++sy) {
    world::Section section{.y = sy, .palette = {{"minecraft:air"}}};
    // A section lying wholly above both `top` and sea level 62 stays air, with a one-entry palette
    // and no data. With top 70, sections up to 4 (y 64) are filled and section 5 (y 80) is air.
    if (sy * 16 <= std::max(top, 62)) {
      section.palette.clear();
      for (int ly = 0; ly < 16; ++ly) {
        for (int lz = 0; lz < 16; ++lz) {
          for (int lx = 0; lx < 16; ++lx) {
            int x = cx * 16 + lx, z = cz * 16 + lz, y = sy * 16 + ly;
            world::Block block = block_for(y, terrain_height(x, z), random);
            // Palette entries are matched by name only, so the first block of a name seen in a
            // section fixes its properties there.
            auto found = std::find_if(section.palette.begin(), section.palette.end(),
                                      [&](const world::Block& b) { return b.name == block.name; });
            if (found == section.palette.end()) {
              section.palette.push_back(block);
              found = section.palette.end() - 1;
            }
            // The 4096 indices (16 × 16 × 16) are allocated on first use.
            if (section.blocks.empty()) section.blocks.assign(4096, 0);
            section.blocks[world::block_index(lx, ly, lz)] =
                static_cast<std::uint16_t>(found - section.palette.begin());
          }
        }
      }
      // A section holding a single kind of block drops its indices and is written, like an air
      // section, as a palette alone.
      if (section.palette.size() == 1) section.blocks.clear();
    }
    section.biome_palette = {"minecraft:plains", "minecraft:forest"};
    // Each section has 64 biome entries with a two-entry palette, packed at one bit each below.
    for (int i = 0; i < 64; ++i) {
      if (section.biomes.empty()) section.biomes.assign(64, 0);
      section.biomes[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((cx + cz + i) % 2);
    }
    // Light as the game keeps it: sky light in every section, block light only in the few
    // sections where something glows.
    std::vector<std::uint8_t> sky(2048, sy * 16 > top ? 0xff : 0);
    // Sections reaching up to within 8 blocks below `top`, or containing it, get a gradient
    // instead: byte i is 0xff - i / 128, running from 0xff down to 0xf0.
    for (std::size_t i = 0; sy * 16 <= top && sy * 16 + 16 > top - 8 && i < 2048; ++i) {
      sky[i] = static_cast<std::uint8_t>(0xff - i / 128);
    }
    std::vector<std::uint8_t> block_light(2048, 0);
    // The 64 random block-light draws happen for every section, even those whose block light is
    // not written, so the sequence of draws does not depend on `glows`.
    for (std::size_t i = 0; i < 64; ++i) block_light[random() % 2048] = 0x77;
    // Block light is written only for section 2 and the section holding `top`.
    bool glows = sy == 2 || sy == (top >> 4);
    nbt::Entries states{{"palette", palette_tag(section.palette)}};
    if (!section.blocks.empty()) {
      // Index width comes from the palette size.
      states.emplace_back("data", nbt::longs(world::pack_entries(
                                      section.blocks, world::block_bits(section.palette.size()))));
    }
    nbt::Entries biomes{{"palette", nbt::list_of(8, {nbt::text("minecraft:plains"),
                                                     nbt::text("minecraft:forest")})},
                        {"data", nbt::longs(world::pack_entries(section.biomes, 1))}};
    nbt::Entries entries{{"Y", nbt::i8(static_cast<std::int8_t>(sy))},
                         {"block_states", nbt::compound(states)},
                         {"biomes", nbt::compound(biomes)},
                         {"SkyLight", nbt::bytes(sky)}};
    if (glows) entries.emplace_back("BlockLight", nbt::bytes(block_light));
    sections.push_back(nbt::compound(entries));
  }
  // 37 longs hold 256 heights at 9 bits, 7 to a long (ceil(256 / 7) = 37). The values are random.
  std::vector<std::int64_t> heightmap(37);
  for (auto& word : heightmap) word = static_cast<std::int64_t>(random());
  // There is one empty list per section; NBT type 2 is short.
  std::vector<nbt::Tag> post_processing(24, nbt::list_of(2, {}));
  std::vector<nbt::Tag> entities;
  for (int i = 0; i < 3; ++i) {
    entities.push_back(nbt::compound({{"id", nbt::text("minecraft:chest")},
                                      {"x", nbt::i32(cx * 16 + i)},
                                      {"y", nbt::i32(40)},
                                      {"z", nbt::i32(cz * 16)},
                                      {"Items", nbt::list_of(10, {})}}));
  }
  // DataVersion 3953 is the version that decode passes to select_color_document and load_chunk.
  nbt::Tag root = nbt::compound(
      {{"DataVersion", nbt::i32(3953)},
       {"xPos", nbt::i32(cx)},
       {"zPos", nbt::i32(cz)},
       {"yPos", nbt::i32(-4)},
       {"Status", nbt::text("minecraft:full")},
       {"LastUpdate", nbt::i64(123456)},
       {"InhabitedTime", nbt::i64(654321)},
       {"isLightOn", nbt::i8(1)},
       {"sections", nbt::list_of(10, sections)},
       {"block_entities", nbt::list_of(10, entities)},
       {"Heightmaps", nbt::compound({{"MOTION_BLOCKING", nbt::longs(heightmap)},
                                     {"MOTION_BLOCKING_NO_LEAVES", nbt::longs(heightmap)},
                                     {"OCEAN_FLOOR", nbt::longs(heightmap)},
                                     {"WORLD_SURFACE", nbt::longs(heightmap)}})},
       {"fluid_ticks", nbt::list_of(10, {})},
       {"block_ticks", nbt::list_of(10, {})},
       {"PostProcessing", nbt::list_of(9, post_processing)},
       {"structures",
        nbt::compound({{"References", nbt::compound({})}, {"starts", nbt::compound({})}})}});
  return nbt::document(root);
}

// The deleter frees the thread_local compressor when its thread ends.
struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Compresses as the game does (deflate level 6); libdeflate only to make generation quicker.
std::string compress(world::Compression kind, const std::string& document) {
  // No compression and LZ4 go to world::compress.
  if (kind != world::Compression::Gzip && kind != world::Compression::Zlib) {
    return world::compress(kind, document);
  }
  // Each thread has its own compressor because a libdeflate compressor must not be used by two
  // threads at once, and generate runs write_region on several TBB threads.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c(
      libdeflate_alloc_compressor(6));
  // The output buffer is the input size plus 1024 bytes of margin, cut down to the compressed
  // length.
  std::string out(document.size() + 1024, '\0');
  std::size_t n = kind == world::Compression::Gzip
                      ? libdeflate_gzip_compress(c.get(), document.data(), document.size(),
                                                 out.data(), out.size())
                      : libdeflate_zlib_compress(c.get(), document.data(), document.size(),
                                                 out.data(), out.size());
  out.resize(n);
  return out;
}

void write_region(const fs::path& folder, int rx, int rz, world::Compression kind) {
  world::RegionFile file;
  // A region is 32 × 32 chunks; chunk (x, z) in region (rx, rz) is at (rx * 32 + x, rz * 32 + z).
  for (int z = 0; z < 32; ++z) {
    for (int x = 0; x < 32; ++x) {
      int cx = rx * 32 + x, cz = rz * 32 + z;
      std::string payload = compress(kind, chunk_document(cx, cz));
      // The length counts the payload plus the one compression-type byte that precedes it in the
      // region format.
      file.put_raw(cx, cz, static_cast<std::uint32_t>(payload.size() + 1),
                   static_cast<std::uint8_t>(kind), payload);
    }
  }
  file.write(folder, rx, rz);
}

fs::path saves(const fs::path& root) { return root / "instances" / "bench" / "saves"; }

int generate(const fs::path& root, int side) {
  // The machine is shared: generation keeps to half of it.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              std::max(1u, std::thread::hardware_concurrency() / 2));
  world::LevelDat level{.data_version = 3953, .spawn_x = 0, .spawn_z = 0};
  fs::path region = world::make_world(saves(root) / "world", level);
  // The offset centres the regions on the origin: with side 4, rx and rz run from -2 to 1.
  int offset = side / 2;
  // Job i writes region (i % side - offset, i / side - offset).
  tbb::parallel_for(0, side * side, [&](int i) {
    write_region(region, i % side - offset, i / side - offset, world::Compression::Zlib);
  });
  const std::pair<const char*, world::Compression> kinds[] = {{"gzip", world::Compression::Gzip},
                                                              {"zlib", world::Compression::Zlib},
                                                              {"none", world::Compression::None},
                                                              {"lz4", world::Compression::Lz4}};
  // These are 8 jobs, two per compression kind: i / 2 picks the kind and i % 2 the region (0, 0)
  // or (1, 0).
  tbb::parallel_for(0, 8, [&](int i) {
    const auto& [name, kind] = kinds[i / 2];
    fs::path folder = world::make_world(saves(root) / name, level);
    write_region(folder, i % 2, 0, kind);
  });
  return 0;
}

int decode(const fs::path& folder) {
  auto tables = worldmap::load_color_document(worldmap::select_color_document(3953));
  if (!tables) return 1;
  std::vector<std::pair<int, int>> regions;
  for (const auto& entry : fs::directory_iterator(folder)) {
    int rx = 0, rz = 0;
    // Only file names of the form r.<x>.<z>.mca count as regions.
    if (std::sscanf(entry.path().filename().c_str(), "r.%d.%d.mca", &rx, &rz) == 2) {
      regions.emplace_back(rx, rz);
    }
  }
  std::size_t chunks = 0;
  std::uint64_t checksum = 0;
  double start = thread_seconds();
  for (auto [rx, rz] : regions) {
    // Slot s is chunk (rx * 32 + s % 32, rz * 32 + s / 32).
    for (int slot = 0; slot < 1024; ++slot) {
      auto chunk = worldmap::load_chunk(folder, rx * 32 + slot % 32, rz * 32 + slot / 32, 3953);
      // A chunk is skipped, and not counted, when the load fails or yields no chunk.
      if (!chunk || !*chunk) continue;
      worldmap::ChunkSurface surface = worldmap::survey_chunk(**chunk, *tables);
      // Summing one column's colour keeps the survey's result in use.
      checksum += surface.columns[17].top_rgb;
      ++chunks;
    }
  }
  std::printf("%.6f %zu\n", thread_seconds() - start, chunks);
  return checksum == 0;  // keeps the work from being optimised away
}

content::WorldMapRequest tile(std::int32_t x, std::int32_t z, std::uint32_t side,
                              const std::string& folder = "world") {
  // The request is a side × side tile centred on (x, z) in the instance "bench".
  content::WorldMapRequest request;
  request.instance_id = "bench";
  request.folder_name = folder;
  request.width = request.height = side;
  request.center_x = x;
  request.center_z = z;
  return request;
}

bool ask(worldmap::MapCache& cache, const fs::path& root, const content::WorldMapRequest& r) {
  auto result = content::render_world_map_request(cache, root / "instances", r);
  // Errors are printed, and only success or failure is returned.
  if (!result) std::cerr << "bench: " << result.error().display() << "\n";
  return result.has_value();
}

int tiles(const fs::path& root, std::uint32_t side) {
  worldmap::MapCache cache;
  auto start = Clock::now();
  // Preparing the world's cache entry is timed on its own.
  auto entry = cache.entry({"bench", "world", "minecraft:overworld"}, saves(root) / "world");
  double prepare = seconds_since(start);
  if (!entry) return 1;
  // Cold: chunks never loaded before; warm: the same tile again.
  std::vector<double> cold, warm, render, png;
  for (int i = 0; i < 5; ++i) {
    // The five tiles are centred at x = -4, -2, 0, 2 and 4 tile sides at z 1000. Being two sides
    // apart, none overlaps another, so each cold request loads chunks no earlier one loaded.
    auto request = tile(static_cast<std::int32_t>((i - 2) * 2 * side), 1000, side);
    start = Clock::now();
    if (!ask(cache, root, request)) return 1;
    cold.push_back(seconds_since(start));
    start = Clock::now();
    if (!ask(cache, root, request)) return 1;
    warm.push_back(seconds_since(start));
    start = Clock::now();
    // Render and PNG encoding are timed apart from the warm request, straight on the cache entry.
    worldmap::MapImage image =
        worldmap::render_map_image(**entry, *request.center_x, *request.center_z, side, side);
    render.push_back(seconds_since(start));
    start = Clock::now();
    auto encoded = worldmap::encode_png(image.rgba, side, side);
    std::string text = shared::base64_encode(*encoded);
    png.push_back(seconds_since(start));
  }
  // With five samples the median is element 2 after sorting.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%.6f %.6f %.6f %.6f %.6f\n", median(cold), median(warm), median(render), median(png),
              prepare);
  return 0;
}

double p95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // The index is ceil(0.95 n) - 1; for 8 values, ceil(7.6) = 8 gives index 7, the largest.
  return v[static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size()))) - 1];
}

int concurrent(const fs::path& root, std::uint32_t side, int rounds) {
  std::vector<double> cold, warm;
  for (int round = 0; round < rounds; ++round) {
    // Each round has a new cache so its first pass is cold.
    worldmap::MapCache cache;
    if (!cache.entry({"bench", "world", "minecraft:overworld"}, saves(root) / "world")) return 1;
    // The first pass fills `cold`; the second asks for the same 8 tiles again into `warm`.
    for (auto* latencies : {&cold, &warm}) {
      std::vector<std::future<double>> answers;
      // Tiles placed as the viewer places them: tile (tx, tz) is centred on ((tx + 0.5) side,
      // (tz + 0.5) side), four across and two down.
      for (int i = 0; i < 8; ++i) {
        auto centre = [&](int t) { return static_cast<std::int32_t>((2 * t + 1) * side / 2); };
        auto request = tile(centre(i % 4 - 2) + round * 4096, centre(i / 4 - 1), side);
        // Each request is copied into its own thread while all share the cache; the 8 run at once,
        // and get() waits for each in request order.
        answers.push_back(std::async(std::launch::async, [&, request] {
          auto start = Clock::now();
          ask(cache, root, request);
          return seconds_since(start);
        }));
      }
      for (auto& answer : answers) latencies->push_back(answer.get());
    }
  }
  std::printf("%.6f %.6f\n", p95(cold), p95(warm));
  return 0;
}

int memory(const fs::path& root) {
  for (int i = 0; i < 8; ++i) {
    fs::path link = saves(root) / ("link" + std::to_string(i));
    // The links make 8 folders with the same data, each asked for under its own folder name.
    if (!fs::exists(link)) fs::create_directory_symlink(saves(root) / "world", link);
  }
  // Resident memory is read before the cache exists.
  long before = bench::resident_kib();
  worldmap::MapCache cache;
  for (int i = 0; i < 8; ++i) {
    // Three 512-block tiles pass the 2048 chunks a world keeps.
    for (int t = 0; t < 3; ++t) {
      // Tiles of 512 blocks are 32 × 32 = 1024 chunks; at x -512, 0 and 512 the three cover 3072
      // chunks, past the 2048 a world keeps.
      if (!ask(cache, root, tile((t - 1) * 512, 0, 512, "link" + std::to_string(i)))) return 1;
    }
  }
  std::printf("%ld %ld %ld\n", bench::peak_kib(), bench::resident_kib(), before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The argument count must match exactly, otherwise usage is printed with exit code 2. std::stoi
  // and std::stoul throw on non-numeric input, ending the program.
  if (args.size() == 3 && args[0] == "generate") return generate(args[1], std::stoi(args[2]));
  if (args.size() == 2 && args[0] == "decode") return decode(args[1]);
  if (args.size() == 3 && args[0] == "tiles") {
    return tiles(args[1], static_cast<std::uint32_t>(std::stoul(args[2])));
  }
  if (args.size() == 4 && args[0] == "concurrent") {
    return concurrent(args[1], static_cast<std::uint32_t>(std::stoul(args[2])), std::stoi(args[3]));
  }
  if (args.size() == 2 && args[0] == "memory") return memory(args[1]);
  std::cerr << "usage: see the top of bench/worldmap/bench_worldmap.cpp\n";
  return 2;
}
