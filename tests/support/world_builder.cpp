/*
 * Builds test fixtures byte by byte, writing every integer big-endian. The nbt functions turn
 * values into Tags (an id plus an encoded payload) and nest them through list_of and compound, and
 * document wraps a root under a name. The world functions assemble chunk compounds in three
 * layouts from Section or NumericSection values, packing palette indices into long arrays. They
 * then compress the chunks and lay them out in RegionFile sectors. Only make_world,
 * RegionFile::write and write_region_bytes touch the disk.
 */
#include "support/world_builder.hpp"

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <stdexcept>

namespace brask::testing::nbt {
namespace {

// Appends the low `size` bytes of v, most significant first: put_be(out, 0x1234, 2) appends 12 34,
// and any higher bytes are dropped.
void put_be(std::string& out, std::uint64_t v, int size) {
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string be(std::uint64_t v, int size) {
  std::string out;
  put_be(out, v, size);
  return out;
}

// An NBT string is a two-byte length followed by the bytes as given; a view longer than 65535
// bytes keeps only the low 16 bits of its length.
std::string string_payload(std::string_view v) { return be(v.size(), 2) + std::string(v); }

}  // namespace

// Each number tag is its id plus its two's-complement bytes, big-endian, so i16(-2) is id 2 with
// payload FF FE; the float tags write their IEEE bits the same way.
Tag i8(std::int8_t v) { return {1, be(static_cast<std::uint8_t>(v), 1)}; }
Tag i16(std::int16_t v) { return {2, be(static_cast<std::uint16_t>(v), 2)}; }
Tag i32(std::int32_t v) { return {3, be(static_cast<std::uint32_t>(v), 4)}; }
Tag i64(std::int64_t v) { return {4, be(static_cast<std::uint64_t>(v), 8)}; }
Tag f32(float v) { return {5, be(std::bit_cast<std::uint32_t>(v), 4)}; }
Tag f64(double v) { return {6, be(std::bit_cast<std::uint64_t>(v), 8)}; }

// Byte, int and long arrays all put a four-byte element count ahead of the elements.
Tag bytes(const std::vector<std::uint8_t>& v) {
  return {7, be(v.size(), 4) + std::string(v.begin(), v.end())};
}

Tag text(std::string_view v) { return {8, string_payload(v)}; }

Tag ints(const std::vector<std::int32_t>& v) {
  std::string out = be(v.size(), 4);
  for (std::int32_t x : v) put_be(out, static_cast<std::uint32_t>(x), 4);
  return {11, out};
}

Tag longs(const std::vector<std::int64_t>& v) {
  std::string out = be(v.size(), 4);
  for (std::int64_t x : v) put_be(out, static_cast<std::uint64_t>(x), 8);
  return {12, out};
}

Tag list(const std::vector<Tag>& elements) {
  // The kind comes from the first element, so an empty list gets kind 0.
  return list_of(elements.empty() ? 0 : elements.front().id, elements);
}

Tag list_of(std::uint8_t element_id, const std::vector<Tag>& elements) {
  // A list payload holds one kind byte and a count, then only the elements' payloads, with no ids
  // or names.
  std::string out = be(element_id, 1) + be(elements.size(), 4);
  for (const Tag& element : elements) out += element.payload;
  return {9, out};
}

Tag compound(const Entries& entries) {
  std::string out;
  for (const auto& [name, tag] : entries) {
    // Each entry is written as id, name, payload, and the compound ends with one zero byte;
    // duplicate names are written as given.
    out += be(tag.id, 1) + string_payload(name) + tag.payload;
  }
  out.push_back('\0');
  return {10, out};
}

std::string document(const Tag& root, std::string_view name) {
  // The root is written like a compound entry but without the terminator: id, name, payload.
  return be(root.id, 1) + string_payload(name) + root.payload;
}

}  // namespace brask::testing::nbt

namespace brask::testing::world {
namespace {

using nbt::Tag;

// Always a list of compounds (kind 10), so an empty palette still gives a compound-typed list
// rather than kind 0; "Properties" appears only when a block has some.
Tag palette_tag(const std::vector<Block>& palette) {
  std::vector<Tag> elements;
  for (const Block& block : palette) {
    nbt::Entries entries{{"Name", nbt::text(block.name)}};
    if (!block.properties.empty()) {
      nbt::Entries properties;
      for (const auto& [key, value] : block.properties)
        properties.emplace_back(key, nbt::text(value));
      entries.emplace_back("Properties", nbt::compound(properties));
    }
    elements.push_back(nbt::compound(entries));
  }
  return nbt::list_of(10, elements);
}

// The packed data of a section's blocks, or nothing when every block is entry 0.
std::optional<Tag> block_data(const Section& section, bool compact = false) {
  if (section.blocks.empty()) return std::nullopt;
  // The bit width follows the palette size: a 20-entry palette gives 5 bits.
  int bits = block_bits(section.palette.size());
  return nbt::longs(compact ? pack_entries_compact(section.blocks, bits)
                            : pack_entries(section.blocks, bits));
}

Tag biomes_tag(const Section& section) {
  std::vector<Tag> names;
  for (const std::string& name : section.biome_palette) names.push_back(nbt::text(name));
  nbt::Entries entries{{"palette", nbt::list_of(8, names)}};
  // A one-entry biome palette gives zero bits, so no "data" is written. Biomes always use the
  // whole-entries-per-word packing, whatever the data version.
  if (!section.biomes.empty() && biome_bits(section.biome_palette.size()) > 0) {
    entries.emplace_back(
        "data", nbt::longs(pack_entries(section.biomes, biome_bits(section.biome_palette.size()))));
  }
  return nbt::compound(entries);
}

std::uint32_t size32(std::string_view bytes) { return static_cast<std::uint32_t>(bytes.size()); }

std::string deflate_with(std::string_view bytes, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // The buffer is sized from deflateBound plus some slack, so a single Z_FINISH call has room to
  // finish. It is trimmed to total_out afterwards.
  std::string out(deflateBound(&stream, size32(bytes)) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = size32(bytes);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // deflateEnd runs before the result check, so the stream is released on failure too.
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

void put_be(std::string& out, std::uint64_t v, int size) {
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

// For (1, 2, 3) the index is 2×256 + 3×16 + 1 = 561. For biomes, (5, 9, 13) gives 2×16 + 3×4 + 1 =
// 45, so each biome cell covers 4×4×4 blocks.
int block_index(int lx, int ly, int lz) { return ly * 256 + lz * 16 + lx; }
int biome_index(int lx, int ly, int lz) { return (ly / 4) * 16 + (lz / 4) * 4 + lx / 4; }

std::vector<std::int64_t> pack_entries(const std::vector<std::uint16_t>& entries, int bits) {
  if (bits <= 0) return {};
  // With 5 bits, 12 entries fit a word and 4 bits go unused, so 4096 entries need ceil(4096/12) =
  // 342 words; entry i sits in word i/12 at bit (i%12)×5.
  std::size_t per_word = 64 / bits;
  std::vector<std::int64_t> words((entries.size() + per_word - 1) / per_word);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto word = static_cast<std::uint64_t>(words[i / per_word]);
    word |= static_cast<std::uint64_t>(entries[i]) << ((i % per_word) * bits);
    words[i / per_word] = static_cast<std::int64_t>(word);
  }
  return words;
}

std::vector<std::int64_t> pack_entries_compact(const std::vector<std::uint16_t>& entries,
                                               int bits) {
  if (bits <= 0) return {};
  // 4096 five-bit entries take exactly 20480 bits, which is 320 words.
  std::vector<std::uint64_t> words((entries.size() * bits + 63) / 64);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t bit = i * bits;
    words[bit / 64] |= static_cast<std::uint64_t>(entries[i]) << (bit % 64);
    // An entry that runs past bit 63 spills its high bits into the next word: with 5 bits, entry
    // 12 starts at bit 60, so its low 4 bits go to word 0 and its top bit to bit 0 of word 1.
    if (bit % 64 + bits > 64) {
      words[bit / 64 + 1] |= static_cast<std::uint64_t>(entries[i]) >> (64 - bit % 64);
    }
  }
  return {words.begin(), words.end()};
}

// Returns the smallest count with 2^bits ≥ palette_size: 0 or 1 entries give 0, 2 give 1, 5 give
// 3, 16 give 4 and 17 give 5.
int biome_bits(std::size_t palette_size) {
  int bits = 0;
  while ((std::size_t{1} << bits) < palette_size) ++bits;
  return bits;
}

// Blocks never use fewer than 4 bits, so a 2-entry palette still packs 4 bits per block.
int block_bits(std::size_t palette_size) { return std::max(4, biome_bits(palette_size)); }

void Section::set(int lx, int ly, int lz, std::uint16_t palette_index) {
  // The array is filled lazily with 4096 zeros, so unset blocks are palette entry 0; coordinates
  // must lie in 0..15.
  if (blocks.empty()) blocks.assign(4096, 0);
  blocks[block_index(lx, ly, lz)] = palette_index;
}

void Section::set_biome(int lx, int ly, int lz, std::uint16_t palette_index) {
  // 64 cells, each covering 4×4×4 blocks; coordinates must lie in 0..15.
  if (biomes.empty()) biomes.assign(64, 0);
  biomes[biome_index(lx, ly, lz)] = palette_index;
}

void NumericSection::set(int lx, int ly, int lz, std::uint8_t id, std::uint8_t value) {
  int index = block_index(lx, ly, lz);
  blocks[index] = id;
  // Two data values share a byte: an even index takes the low nibble and an odd index the high
  // one, and the other nibble is kept. Index 561 sets the high nibble of data[280].
  std::uint8_t& nibbles = data[index / 2];
  nibbles = index % 2 == 0 ? (nibbles & 0xf0) | (value & 0x0f) : (nibbles & 0x0f) | (value << 4);
}

Tag sectioned_chunk(int x, int z, int y_pos, const std::vector<Section>& sections) {
  std::vector<Tag> elements;
  for (const Section& section : sections) {
    nbt::Entries states{{"palette", palette_tag(section.palette)}};
    if (auto data = block_data(section)) states.emplace_back("data", *data);
    // Y is stored as one signed byte; a section with no biome_palette gets no "biomes" entry.
    nbt::Entries entries{{"Y", nbt::i8(static_cast<std::int8_t>(section.y))},
                         {"block_states", nbt::compound(states)}};
    if (!section.biome_palette.empty()) entries.emplace_back("biomes", biomes_tag(section));
    elements.push_back(nbt::compound(entries));
  }
  return nbt::compound({{"DataVersion", nbt::i32(3953)},
                        {"xPos", nbt::i32(x)},
                        {"zPos", nbt::i32(z)},
                        {"yPos", nbt::i32(y_pos)},
                        {"Status", nbt::text("minecraft:full")},
                        {"sections", nbt::list_of(10, elements)}});
}

Tag palette_level_chunk(int x, int z, const std::vector<Section>& sections,
                        const std::optional<std::vector<std::int32_t>>& biomes,
                        std::int32_t data_version) {
  std::vector<Tag> elements;
  for (const Section& section : sections) {
    nbt::Entries entries{{"Y", nbt::i8(static_cast<std::int8_t>(section.y))},
                         {"Palette", palette_tag(section.palette)}};
    // Below DataVersion 2529 the block states use compact packing; the default of 2586 packs whole
    // entries per word.
    if (auto data = block_data(section, data_version < 2529)) {
      entries.emplace_back("BlockStates", *data);
    }
    elements.push_back(nbt::compound(entries));
  }
  nbt::Entries level{
      {"xPos", nbt::i32(x)}, {"zPos", nbt::i32(z)}, {"Sections", nbt::list_of(10, elements)}};
  if (biomes) level.emplace_back("Biomes", nbt::ints(*biomes));
  return nbt::compound({{"DataVersion", nbt::i32(data_version)}, {"Level", nbt::compound(level)}});
}

Tag numeric_level_chunk(int x, int z, const std::vector<NumericSection>& sections,
                        const NumericBiomes& biomes) {
  std::vector<Tag> elements;
  for (const NumericSection& section : sections) {
    elements.push_back(nbt::compound({{"Y", nbt::i8(static_cast<std::int8_t>(section.y))},
                                      {"Blocks", nbt::bytes(section.blocks)},
                                      {"Data", nbt::bytes(section.data)}}));
  }
  nbt::Entries level{
      {"xPos", nbt::i32(x)}, {"zPos", nbt::i32(z)}, {"Sections", nbt::list_of(10, elements)}};
  // When both are set, the Level compound holds two entries named "Biomes", the byte one first.
  if (biomes.bytes) level.emplace_back("Biomes", nbt::bytes(*biomes.bytes));
  if (biomes.ints) level.emplace_back("Biomes", nbt::ints(*biomes.ints));
  // This layout writes no DataVersion.
  return nbt::compound({{"Level", nbt::compound(level)}});
}

// Window bits of 15 give a zlib stream and 15 + 16 a gzip stream, as deflateInit2 defines them.
std::string gzip(std::string_view bytes) { return deflate_with(bytes, 15 + 16); }
std::string zlib(std::string_view bytes) { return deflate_with(bytes, 15); }

std::string lz4_framed(std::string_view bytes, std::size_t block_size) {
  std::string out("\x18\x4d\x22\x04\x00\x00\x00", 7);
  // The input is split into pieces of at most block_size bytes, each compressed on its own: 150000
  // bytes at 65536 give pieces of 65536, 65536 and 18928. Empty input yields only the header and
  // the terminator.
  for (std::size_t at = 0; at < bytes.size(); at += block_size) {
    std::string_view raw = bytes.substr(at, block_size);
    // Sizing the buffer with LZ4_compressBound guarantees the compressed block fits.
    std::string block(LZ4_compressBound(static_cast<int>(raw.size())), '\0');
    int size = LZ4_compress_default(raw.data(), block.data(), static_cast<int>(raw.size()),
                                    static_cast<int>(block.size()));
    if (size <= 0) throw std::runtime_error("LZ4_compress_default failed");
    put_be(out, static_cast<std::uint32_t>(size), 4);
    put_be(out, raw.size(), 4);
    out.append(block.data(), size);
  }
  // Eight zero bytes form a compressed length of 0 and a raw length of 0, which ends the frame.
  out.append(8, '\0');
  return out;
}

// The enum values are the compression byte stored in the region file; None, and any value not
// listed, returns the bytes unchanged.
std::string compress(Compression kind, std::string_view bytes) {
  switch (kind) {
    case Compression::Gzip:
      return gzip(bytes);
    case Compression::Zlib:
      return zlib(bytes);
    case Compression::Lz4:
      return lz4_framed(bytes);
    case Compression::None:
      break;
  }
  return std::string(bytes);
}

// The low five bits of each coordinate pick the slot, negative coordinates included: (-1, -1)
// gives 31 + 32×31 = 1023, and (33, 2) gives 1 + 64 = 65.
int region_slot(int cx, int cz) { return (cx & 31) + 32 * (cz & 31); }

std::string region_file_name(int rx, int rz) {
  return "r." + std::to_string(rx) + "." + std::to_string(rz) + ".mca";
}

void RegionFile::put(int cx, int cz, std::string_view document, Compression kind) {
  std::string payload = compress(kind, document);
  // The stored length also counts the compression byte, hence payload size + 1.
  put_raw(cx, cz, static_cast<std::uint32_t>(payload.size() + 1), static_cast<std::uint8_t>(kind),
          payload);
}

void RegionFile::put_raw(int cx, int cz, std::uint32_t length, std::uint8_t kind,
                         std::string_view payload) {
  // A second put for the same slot replaces the first.
  chunks_[region_slot(cx, cz)] = Stored{length, kind, std::string(payload)};
}

void RegionFile::set_location(int cx, int cz, std::uint32_t sector_offset,
                              std::uint8_t sector_count) {
  locations_[region_slot(cx, cz)] = {sector_offset, sector_count};
}

std::string RegionFile::bytes() const {
  // The header is 1024 four-byte location entries followed by 1024 timestamps, which stay zero.
  // Chunks start at sector 2, right after it, and come out of the map in ascending slot order.
  std::string header(8192, '\0');
  std::string body;
  std::uint32_t sector = 2;
  auto set_entry = [&](int slot, std::uint32_t offset, std::uint8_t count) {
    // Each entry is a three-byte big-endian sector offset followed by a one-byte sector count.
    header[4 * slot] = static_cast<char>(offset >> 16);
    header[4 * slot + 1] = static_cast<char>(offset >> 8);
    header[4 * slot + 2] = static_cast<char>(offset);
    header[4 * slot + 3] = static_cast<char>(count);
  };
  for (const auto& [slot, chunk] : chunks_) {
    std::string stored;
    put_be(stored, chunk.length, 4);
    stored.push_back(static_cast<char>(chunk.kind));
    stored += chunk.payload;
    // A 5000-byte payload stores 5005 bytes, rounded up to 2 sectors (8192 bytes). The count byte
    // is capped at 255, but the body keeps every sector and the offsets advance by the true count.
    std::size_t sectors = (stored.size() + 4095) / 4096;
    stored.resize(sectors * 4096, '\0');
    set_entry(slot, sector, static_cast<std::uint8_t>(std::min<std::size_t>(sectors, 255)));
    sector += static_cast<std::uint32_t>(sectors);
    body += stored;
  }
  // These are applied after the computed entries, so set_location overrides a slot's real location
  // or adds an entry for a slot without a chunk.
  for (const auto& [slot, location] : locations_) set_entry(slot, location.first, location.second);
  return header + body;
}

std::filesystem::path RegionFile::write(const std::filesystem::path& folder, int rx, int rz) const {
  return write_region_bytes(folder, rx, rz, bytes());
}

std::filesystem::path write_region_bytes(const std::filesystem::path& folder, int rx, int rz,
                                         std::string_view bytes) {
  std::filesystem::create_directories(folder);
  std::filesystem::path path = folder / region_file_name(rx, rz);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string level_dat(const LevelDat& level) {
  nbt::Entries data;
  // Fields left empty are omitted from "Data". The root gets an empty name, and the result is
  // gzipped unless gzipped is false.
  if (level.data_version) data.emplace_back("DataVersion", nbt::i32(*level.data_version));
  if (level.spawn_x) data.emplace_back("SpawnX", nbt::i32(*level.spawn_x));
  if (level.spawn_z) data.emplace_back("SpawnZ", nbt::i32(*level.spawn_z));
  if (level.spawn) data.emplace_back("spawn", *level.spawn);
  std::string document = nbt::document(nbt::compound({{"Data", nbt::compound(data)}}));
  return level.gzipped ? gzip(document) : document;
}

Tag spawn_at(const Tag& pos) { return nbt::compound({{"pos", pos}}); }

std::filesystem::path make_world(const std::filesystem::path& world, const LevelDat& level,
                                 bool top_level_region, std::string_view dimension) {
  std::filesystem::create_directories(world);
  std::ofstream(world / "level.dat", std::ios::binary) << level_dat(level);
  std::filesystem::path region = world / "region";
  if (!top_level_region) {
    std::string relative(dimension);
    // Every colon becomes a path separator, so "minecraft:overworld" gives
    // "dimensions/minecraft/overworld/region"; with top_level_region the dimension is ignored.
    for (char& c : relative) {
      if (c == ':') c = '/';
    }
    region = world / "dimensions" / relative / "region";
  }
  std::filesystem::create_directories(region);
  return region;
}

}  // namespace brask::testing::world
