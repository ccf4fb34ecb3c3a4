/*
 * Tests reading chunks from region files built in a temporary folder, and the eviction done by
 * RegionCache. The file tests go through load_chunk and compare one string per chunk, so a chunk's
 * x, an absence and each error text are checked alike. The cache tests use a counting loader that
 * builds surfaces holding only a position.
 */
#include "worldmap/region.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"
#include "worldmap/region_cache.hpp"

namespace brask::worldmap {
namespace {

namespace nbt = testing::nbt;
namespace world = testing::world;

std::string chunk_document(int x, int z) {
  return nbt::document(
      world::sectioned_chunk(x, z, -4, {{.y = 0, .palette = {{"minecraft:stone"}}}}));
}

class RegionFiles : public ::testing::Test {
 protected:
  // What load_chunk makes of chunk (cx, cz): its x, "absent", or the error's text.
  std::string load(std::int32_t cx, std::int32_t cz) {
    auto chunk = load_chunk(dir_.path(), cx, cz);
    if (!chunk) return chunk.error().text();
    if (!*chunk) return "absent";
    return "x " + std::to_string((*chunk)->x);
  }

  testing::TempDir dir_;
};

TEST_F(RegionFiles, FileNamesAndSlots) {
  EXPECT_EQ(region_file_name(-1, 0), "r.-1.0.mca");
  // region_of floors: -33 >> 5 is -2. Slots: (33 & 31) + 32 × (2 & 31) = 1 + 64 = 65, and (-1, -1)
  // takes the last slot, 31 + 32 × 31 = 1023.
  EXPECT_EQ(region_of(-1), -1);
  EXPECT_EQ(region_of(-32), -1);
  EXPECT_EQ(region_of(-33), -2);
  EXPECT_EQ(region_of(31), 0);
  EXPECT_EQ(region_slot_of(-1, -1), 1023);
  EXPECT_EQ(region_slot_of(33, 2), 65);
}

TEST_F(RegionFiles, EveryCompressionKindLoads) {
  world::RegionFile region;
  region.put(-32, 0, chunk_document(-32, 0), world::Compression::Gzip);
  region.put(-31, 0, chunk_document(-31, 0), world::Compression::Zlib);
  region.put(-30, 0, chunk_document(-30, 0), world::Compression::None);
  region.put(-1, 31, chunk_document(-1, 31), world::Compression::Lz4);
  // Chunks -32 to -1 all lie in region -1, and (-1, 31) fills its last slot.
  region.write(dir_.path(), -1, 0);
  EXPECT_EQ(load(-32, 0), "x -32");
  EXPECT_EQ(load(-31, 0), "x -31");
  EXPECT_EQ(load(-30, 0), "x -30");
  EXPECT_EQ(load(-1, 31), "x -1");
  EXPECT_EQ(load(-29, 0), "absent");  // an empty slot
  EXPECT_EQ(load(0, 0), "absent");    // no region file
}

TEST_F(RegionFiles, DamagedFiles) {
  // One byte short of the 8192-byte header, so the chunk is absent whatever the bytes hold.
  world::write_region_bytes(dir_.path(), 1, 0, std::string(8191, '\x01'));
  EXPECT_EQ(load(32, 0), "absent");

  const std::string payload = world::zlib(chunk_document(0, 0));
  world::RegionFile region;
  region.put_raw(0, 0, 0, 2, payload);
  // 1044481 is kMaxChunkLength + 1, one past the bound.
  region.put_raw(1, 0, 1044481, 2, payload);
  region.put_raw(2, 0, static_cast<std::uint32_t>(payload.size() + 1), 0, payload);
  region.put_raw(3, 0, static_cast<std::uint32_t>(payload.size() + 1), 5, payload);
  region.put_raw(4, 0, 1, 3, "");  // an empty payload passes the checks, then fails as NBT
  // Exactly kMaxChunkLength passes the length check, so the failure comes from reading past the
  // end of the file.
  region.put_raw(5, 0, 1044480, 3, payload);
  region.put(6, 0, chunk_document(6, 0));
  region.set_location(6, 0, 0, 9);     // offset 0: absent, whatever the count
  region.set_location(7, 0, 5000, 1);  // past the end of the file
  region.put_raw(8, 0, 2, 2, "\x78");  // a zlib stream cut short
  // The first byte 'n' is 110, the tag id the expected error reports.
  region.put(9, 0, "not nbt", world::Compression::Zlib);
  region.write(dir_.path(), 0, 0);
  struct Case {
    int cx;
    std::string result;
  } cases[] = {
      {0, "region parse error: chunk 0,0 has invalid length 0"},
      {1, "region parse error: chunk 1,0 has invalid length 1044481"},
      {2, "region parse error: unknown compression type 0"},
      {3, "region parse error: unknown compression type 5"},
      {4, "invalid NBT data: unexpected end of NBT data"},
      {5, "i/o error: unexpected end of file"},
      {6, "absent"},
      {7, "region parse error: chunk 7,0 offset out of bounds"},
      {8, "region parse error: zlib decompression failed: invalid or truncated zlib data"},
      {9, "invalid NBT data: expected root compound tag, found tag id 110"},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.cx, 0), c.result) << c.cx;
}

TEST_F(RegionFiles, AFolderInPlaceOfARegionFileIsAnError) {
  std::filesystem::create_directories(dir_.path() / "r.0.0.mca");
  // A folder opens read-only but fails the regular-file check.
  EXPECT_EQ(load(0, 0), "i/o error: Invalid argument (os error 22)");
  // Opened with O_NONBLOCK, a FIFO without a writer opens at once and fails the same check instead
  // of blocking the load.
  ASSERT_EQ(::mkfifo((dir_.path() / "r.1.0.mca").c_str(), 0600), 0);
  EXPECT_EQ(load(32, 0), "i/o error: Invalid argument (os error 22)");
}

// Only the position is set; the tests read nothing else.
ChunkRef surface_at(std::int32_t cx, std::int32_t cz) {
  auto chunk = std::make_shared<ChunkSurface>();
  chunk->x = cx;
  chunk->z = cz;
  return chunk;
}

TEST(RegionCacheTest, LeastRecentlyUsedRegionLeavesWhole) {
  RegionCache cache;
  int loads = 0;
  auto loader = [&](std::int32_t cx, std::int32_t cz) {
    ++loads;
    return surface_at(cx, cz);
  };
  auto load_region = [&](std::int32_t rx) {
    for (std::int32_t cz = 0; cz < 32; ++cz) {
      for (std::int32_t cx = 0; cx < 32; ++cx) cache.get_chunk(rx * 32 + cx, cz, loader);
    }
  };
  // The default limit is 2048, so two full regions fit exactly without eviction.
  load_region(0);
  load_region(1);
  EXPECT_EQ(cache.loaded(), 2048u);
  // A held chunk is served without loading it again, and makes its region the most recent.
  EXPECT_EQ(cache.get_chunk(5, 5, loader)->x, 5);
  EXPECT_EQ(loads, 2048);
  // The hit on (5, 5) made region 0 the most recent. The new chunk pushes the count to 2049, and
  // region 1, now the oldest, leaves with its 1024 chunks.
  cache.get_chunk(64, 0, loader);  // chunk 2049, in a third region
  EXPECT_EQ(cache.loaded(), 1025u);
  EXPECT_TRUE(cache.holds_region(0, 0));
  EXPECT_FALSE(cache.holds_region(1, 0));
  EXPECT_TRUE(cache.holds_region(2, 0));
}

TEST(RegionCacheTest, MissingChunksAreTriedAgain) {
  RegionCache cache;
  int loads = 0;
  auto missing = [&](std::int32_t, std::int32_t) -> ChunkRef {
    ++loads;
    return nullptr;
  };
  // A null load is not stored, so no region slot is created and the second call loads again.
  EXPECT_EQ(cache.get_chunk(0, 0, missing), nullptr);
  EXPECT_EQ(cache.get_chunk(0, 0, missing), nullptr);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(cache.loaded(), 0u);
  EXPECT_FALSE(cache.holds_region(0, 0));
}

}  // namespace
}  // namespace brask::worldmap
