#pragma once

// Saved worlds made to measure for the world-map tests: NBT documents, chunks in the three
// layouts the game has used, region files (whole, or damaged on purpose) and level.dat files.
// It writes bytes directly, independently of the launcher's reader, so that tests of the reader
// check it against a second implementation of the format.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brask::testing::nbt {

// One tagged payload: the tag id and the payload's bytes as they stand in a document.
struct Tag {
  std::uint8_t id = 0;
  std::string payload;
};

using Entries = std::vector<std::pair<std::string, Tag>>;

Tag i8(std::int8_t v);
Tag i16(std::int16_t v);
Tag i32(std::int32_t v);
Tag i64(std::int64_t v);
Tag f32(float v);
Tag f64(double v);
Tag bytes(const std::vector<std::uint8_t>& v);
Tag text(std::string_view v);  // written as given: invalid UTF-8 stays invalid
Tag ints(const std::vector<std::int32_t>& v);
Tag longs(const std::vector<std::int64_t>& v);
// A list of the elements' kind (End when empty); the elements are not checked to agree.
Tag list(const std::vector<Tag>& elements);
Tag list_of(std::uint8_t element_id, const std::vector<Tag>& elements);
Tag compound(const Entries& entries);

// A whole document: the root compound under `name`.
std::string document(const Tag& root, std::string_view name = "");

}  // namespace brask::testing::nbt

namespace brask::testing::world {

struct Block {
  std::string name;
  std::vector<std::pair<std::string, std::string>> properties = {};
};

// Block index inside a section: ly × 256 + lz × 16 + lx; biome cell: (ly/4) × 16 + (lz/4) × 4 +
// lx/4.
int block_index(int lx, int ly, int lz);
int biome_index(int lx, int ly, int lz);

// Entries packed as the game does: `bits` per entry, whole entries per 64-bit word, none
// straddling two words, lowest bits first.
std::vector<std::int64_t> pack_entries(const std::vector<std::uint16_t>& entries, int bits);
// Entries packed as worlds before DataVersion 2529 were: `bits` per entry, one after another,
// an entry straddling two words where it does not fit.
std::vector<std::int64_t> pack_entries_compact(const std::vector<std::uint16_t>& entries, int bits);
// Bits per block entry for a palette (at least 4) and per biome entry (0 for one entry).
int block_bits(std::size_t palette_size);
int biome_bits(std::size_t palette_size);

// A section with block-state palettes (the sectioned layout and the "Level" layout with
// palettes). Empty `blocks` means every block is palette entry 0 (no data array is written);
// otherwise it holds 4096 palette indices. Likewise `biomes` with 64 cells.
struct Section {
  int y = 0;
  std::vector<Block> palette = {};
  std::vector<std::uint16_t> blocks = {};
  std::vector<std::string> biome_palette = {};
  std::vector<std::uint16_t> biomes = {};

  // Sets one block, filling `blocks` with zeros first when it is empty.
  void set(int lx, int ly, int lz, std::uint16_t palette_index);
  void set_biome(int lx, int ly, int lz, std::uint16_t palette_index);
};

// A section of the oldest layout: numeric block ids and four-bit data values.
struct NumericSection {
  int y = 0;
  std::vector<std::uint8_t> blocks = std::vector<std::uint8_t>(4096);
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(2048);

  void set(int lx, int ly, int lz, std::uint8_t id, std::uint8_t value = 0);
};

// The sectioned layout: "xPos", "zPos", "yPos" and "sections" at the top level.
nbt::Tag sectioned_chunk(int x, int z, int y_pos, const std::vector<Section>& sections);

// The "Level" layout with palettes ("Palette" and "BlockStates" per section); `biomes` is
// written as the IntArray "Biomes" when given. Below DataVersion 2529 the block states are
// packed compactly, as the game then wrote them.
nbt::Tag palette_level_chunk(int x, int z, const std::vector<Section>& sections,
                             const std::optional<std::vector<std::int32_t>>& biomes = {},
                             std::int32_t data_version = 2586);

// The "Level" layout with numeric ids; biomes as a ByteArray (one per column) or an IntArray.
struct NumericBiomes {
  std::optional<std::vector<std::uint8_t>> bytes = {};
  std::optional<std::vector<std::int32_t>> ints = {};
};
nbt::Tag numeric_level_chunk(int x, int z, const std::vector<NumericSection>& sections,
                             const NumericBiomes& biomes = {});

// Compression kinds of a chunk in a region file.
enum class Compression : std::uint8_t { Gzip = 1, Zlib = 2, None = 3, Lz4 = 4 };

std::string gzip(std::string_view bytes);
std::string zlib(std::string_view bytes);
// The launcher's LZ4 framing: the magic 18 4D 22 04, three unread bytes, then blocks of
// (big-endian compressed length, big-endian raw length, one raw LZ4 block) of at most
// `block_size` raw bytes each, ended by a compressed length of 0.
std::string lz4_framed(std::string_view bytes, std::size_t block_size = 65536);
std::string compress(Compression kind, std::string_view bytes);

// A region file: 1024 location entries, 1024 timestamps, then each chunk in whole sectors of
// 4096 bytes, in the order they were put.
class RegionFile {
 public:
  // A chunk document at the slot of (cx, cz).
  void put(int cx, int cz, std::string_view document, Compression kind = Compression::Zlib);
  // A chunk header of the test's choosing: `length` as written (a sound one is the payload's
  // size + 1), the compression byte `kind`, then `payload`.
  void put_raw(int cx, int cz, std::uint32_t length, std::uint8_t kind, std::string_view payload);
  // Replaces the location entry of the slot of (cx, cz).
  void set_location(int cx, int cz, std::uint32_t sector_offset, std::uint8_t sector_count);

  std::string bytes() const;
  // Writes "r.<rx>.<rz>.mca" into `folder` (created when missing) and returns its path.
  std::filesystem::path write(const std::filesystem::path& folder, int rx, int rz) const;

 private:
  struct Stored {
    std::uint32_t length;
    std::uint8_t kind;
    std::string payload;
  };
  std::map<int, Stored> chunks_;  // by slot
  std::map<int, std::pair<std::uint32_t, std::uint8_t>> locations_;
};

int region_slot(int cx, int cz);
std::string region_file_name(int rx, int rz);
// Writes any bytes as the region file (rx, rz) of `folder`: damaged files, such as one of 8191
// bytes.
std::filesystem::path write_region_bytes(const std::filesystem::path& folder, int rx, int rz,
                                         std::string_view bytes);

// level.dat of a world: everything inside the root's compound "Data".
struct LevelDat {
  std::optional<std::int32_t> data_version = 3953;
  std::optional<std::int32_t> spawn_x = 0;
  std::optional<std::int32_t> spawn_z = 0;
  // The compound "spawn", when given (the newer place of the spawn point).
  std::optional<nbt::Tag> spawn = {};
  bool gzipped = true;
};

std::string level_dat(const LevelDat& level);
// {"pos": pos}, the spawn compound around a position list.
nbt::Tag spawn_at(const nbt::Tag& pos);

// Writes `world`/level.dat and answers the region folder of `dimension`: "<world>/region" for
// the layout with only an overworld at the top level (`top_level_region`), else
// "<world>/dimensions/<namespace>/<name>/region". The region folder is created.
std::filesystem::path make_world(const std::filesystem::path& world, const LevelDat& level,
                                 bool top_level_region = false,
                                 std::string_view dimension = "minecraft:overworld");

}  // namespace brask::testing::world
