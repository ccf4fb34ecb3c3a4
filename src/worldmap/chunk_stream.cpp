// The chunk reader that walks a document's bytes once: every byte is checked as the tree reader
// checks it (nbt.cpp), in the same order and with the same texts, but only what `chunk_parts`
// looks up is kept. The first entry of a name counts; later ones are checked and passed over.

#include <bitset>

#include "worldmap/chunk.hpp"

namespace brask::worldmap {
namespace {

using Result = std::expected<void, std::string>;

// Entries of one compound already taken, by the index of their name in the reader's list.
template <std::size_t N>
class Seen {
 public:
  // True the first time `index` is asked for.
  bool first(std::size_t index) {
    if (seen_[index]) return false;
    seen_[index] = true;
    return true;
  }
  bool has(std::size_t index) const { return seen_[index]; }

 private:
  std::bitset<N> seen_;
};

// The entries of a compound of depth `depth`, one call of `entry(tag, name)` each; `entry`
// reads or skips the payload.
template <class Entry>
Result for_each_entry(NbtCursor& cursor, int depth, Entry&& entry) {
  if (auto ok = check_nbt_depth(depth); !ok) return ok;
  for (;;) {
    auto tag = cursor.u8();
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (*tag == 0) return {};
    auto name = read_nbt_string_view(cursor);
    if (!name) return std::unexpected(std::move(name.error()));
    if (auto ok = entry(*tag, *name); !ok) return ok;
  }
}

// The elements of a list payload held by a container of depth `depth`: `element(tag)` for each.
template <class Element>
Result for_each_element(NbtCursor& cursor, int depth, Element&& element) {
  auto header = read_nbt_list_header(cursor, depth + 1);
  if (!header) return std::unexpected(std::move(header.error()));
  for (std::uint32_t i = 0; i < header->count; ++i) {
    if (auto ok = element(header->element); !ok) return ok;
  }
  return {};
}

Result skip(NbtCursor& cursor, std::uint8_t tag, int depth) {
  return skip_nbt_payload(cursor, tag, depth);
}

// A payload read into a value, for the few small ones kept as they are.
Result read_value(NbtCursor& cursor, std::uint8_t tag, int depth, NbtValue& out) {
  auto value = read_nbt_payload(cursor, tag, depth);
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// An integer entry as `nbt_value_as_int` reads it.
Result read_int(NbtCursor& cursor, std::uint8_t tag, int depth, std::optional<std::int32_t>& out) {
  if (tag < 1 || tag > 4) return skip(cursor, tag, depth);
  NbtValue value;
  if (auto ok = read_value(cursor, tag, depth, value); !ok) return ok;
  out = nbt_value_as_int(&value);
  return {};
}

// Packed words as `read_packed_longs` reads them: a LongArray, or a ByteArray in groups of 8.
Result read_longs(NbtCursor& cursor, std::uint8_t tag, int depth, std::vector<std::uint64_t>& out) {
  if (tag != 7 && tag != 12) return skip(cursor, tag, depth);
  auto words = read_nbt_words(cursor, tag);
  if (!words) return std::unexpected(std::move(words.error()));
  out = std::move(*words);
  return {};
}

Result read_bytes(NbtCursor& cursor, std::uint8_t tag, int depth, std::vector<std::uint8_t>& out) {
  if (tag != 7) return skip(cursor, tag, depth);
  NbtValue value;
  if (auto ok = read_value(cursor, tag, depth, value); !ok) return ok;
  out = std::move(std::get<NbtByteArray>(value.data));
  return {};
}

Result read_string(NbtCursor& cursor, std::uint8_t tag, int depth, std::string& out) {
  if (tag != 8) return skip(cursor, tag, depth);
  auto text = read_nbt_string_view(cursor);
  if (!text) return std::unexpected(std::move(text.error()));
  out = *text;
  return {};
}

// A palette element (as `parse_block_state`), in a list of depth `depth`.
Result read_block_state(NbtCursor& cursor, std::uint8_t tag, int depth, BlockState& out) {
  if (tag != 10) return skip(cursor, tag, depth);
  Seen<2> seen;
  return for_each_entry(cursor, depth + 1, [&](std::uint8_t entry, std::string_view name) {
    if (name == "Name" && seen.first(0)) return read_string(cursor, entry, depth + 1, out.name);
    if (name != "Properties" || !seen.first(1) || entry != 10) {
      return skip(cursor, entry, depth + 1);
    }
    return for_each_entry(cursor, depth + 2, [&](std::uint8_t property, std::string_view key) {
      if (property != 8) return skip(cursor, property, depth + 2);
      auto value = read_nbt_string_view(cursor);
      if (!value) return Result(std::unexpected(std::move(value.error())));
      out.properties.emplace_back(std::string(key), std::string(*value));
      return Result();
    });
  });
}

Result read_palette(NbtCursor& cursor, std::uint8_t tag, int depth, std::vector<BlockState>& out) {
  if (tag != 9) return skip(cursor, tag, depth);
  return for_each_element(cursor, depth, [&](std::uint8_t element) {
    return read_block_state(cursor, element, depth + 1, out.emplace_back());
  });
}

// "palette" and "data" of "block_states" or "biomes", a compound held at depth `depth`.
template <class Palette>
Result read_paletted(NbtCursor& cursor, std::uint8_t tag, int depth, Palette&& palette,
                     std::vector<std::uint64_t>& data) {
  if (tag != 10) return skip(cursor, tag, depth);
  Seen<2> seen;
  return for_each_entry(cursor, depth + 1, [&](std::uint8_t entry, std::string_view name) {
    if (name == "palette" && seen.first(0)) return palette(entry, depth + 1);
    if (name == "data" && seen.first(1)) return read_longs(cursor, entry, depth + 1, data);
    return skip(cursor, entry, depth + 1);
  });
}

Result read_biome_names(NbtCursor& cursor, std::uint8_t tag, int depth,
                        std::vector<std::string>& out) {
  if (tag != 9) return skip(cursor, tag, depth);
  return for_each_element(cursor, depth, [&](std::uint8_t element) {
    if (element != 8) return skip(cursor, element, depth + 1);
    auto text = read_nbt_string_view(cursor);
    if (!text) return Result(std::unexpected(std::move(text.error())));
    out.emplace_back(*text);
    return Result();
  });
}

struct SectionFlags {
  bool palettes = false;  // "Palette" or "BlockStates" present
  bool blocks = false;    // "Blocks" present
};

// A section (as `parse_chunk_section`), an element of a list of depth `depth`.
Result read_section(NbtCursor& cursor, std::uint8_t tag, int depth, ChunkSection& out,
                    SectionFlags& flags) {
  if (tag != 10) return skip(cursor, tag, depth);
  enum : std::size_t { kY, kStates, kPalette, kBlockStates, kBiomes, kBlocks, kData, kCount };
  Seen<kCount> seen;
  std::optional<std::int32_t> y;
  // "Palette" and "BlockStates" count only without "block_states", wherever it stands.
  std::vector<BlockState> palette;
  std::vector<std::uint64_t> block_states;
  const int inner = depth + 1;
  auto ok = for_each_entry(cursor, inner, [&](std::uint8_t entry, std::string_view name) {
    if (name == "Y" && seen.first(kY)) return read_int(cursor, entry, inner, y);
    if (name == "block_states" && seen.first(kStates)) {
      return read_paletted(
          cursor, entry, inner,
          [&](std::uint8_t t, int d) { return read_palette(cursor, t, d, out.palette); },
          out.block_data);
    }
    if (name == "Palette" && seen.first(kPalette)) {
      flags.palettes = true;
      return read_palette(cursor, entry, inner, palette);
    }
    if (name == "BlockStates" && seen.first(kBlockStates)) {
      flags.palettes = true;
      return read_longs(cursor, entry, inner, block_states);
    }
    if (name == "biomes" && seen.first(kBiomes)) {
      return read_paletted(
          cursor, entry, inner,
          [&](std::uint8_t t, int d) { return read_biome_names(cursor, t, d, out.biome_palette); },
          out.biome_data);
    }
    if (name == "Blocks" && seen.first(kBlocks)) {
      flags.blocks = true;
      return read_bytes(cursor, entry, inner, out.blocks);
    }
    if (name == "Data" && seen.first(kData)) {
      return read_bytes(cursor, entry, inner, out.block_nibbles);
    }
    return skip(cursor, entry, inner);
  });
  if (!ok) return ok;
  out.y = y.value_or(0);
  if (!seen.has(kStates)) {
    out.palette = std::move(palette);
    out.block_data = std::move(block_states);
  }
  return {};
}

// The elements of a "sections" or "Sections" list held by a container of depth `depth`.
Result read_sections(NbtCursor& cursor, int depth, std::vector<ChunkSection>& out,
                     SectionFlags& flags) {
  return for_each_element(cursor, depth, [&](std::uint8_t element) {
    return read_section(cursor, element, depth + 1, out.emplace_back(), flags);
  });
}

// The "Level" compound, held by the root (depth 1).
Result read_level(NbtCursor& cursor, ChunkParts& parts) {
  enum : std::size_t { kX, kZ, kSections, kBiomes, kCount };
  Seen<kCount> seen;
  return for_each_entry(cursor, 2, [&](std::uint8_t entry, std::string_view name) {
    if (name == "xPos" && seen.first(kX)) return read_int(cursor, entry, 2, parts.level_x);
    if (name == "zPos" && seen.first(kZ)) return read_int(cursor, entry, 2, parts.level_z);
    if (name == "Sections" && seen.first(kSections)) {
      if (entry != 9) return skip(cursor, entry, 2);
      parts.has_level_sections = true;
      SectionFlags flags;
      auto ok = read_sections(cursor, 2, parts.level_sections, flags);
      parts.level_palettes = flags.palettes;
      parts.level_blocks = flags.blocks;
      return ok;
    }
    if (name == "Biomes" && seen.first(kBiomes)) {
      if (entry != 7 && entry != 11) return skip(cursor, entry, 2);
      NbtValue value;
      if (auto ok = read_value(cursor, entry, 2, value); !ok) return ok;
      parts.level_biomes = read_level_biomes(&value);
      return Result();
    }
    return skip(cursor, entry, 2);
  });
}

}  // namespace

std::expected<ChunkParts, WorldMapError> read_chunk_parts(std::string_view document) {
  auto fail = [](std::string text) {
    return std::unexpected(WorldMapError{WorldMapError::Kind::Nbt, std::move(text)});
  };
  NbtCursor cursor(document);
  auto tag = cursor.u8();
  if (!tag) return fail(std::move(tag.error()));
  if (*tag != static_cast<std::uint8_t>(NbtTag::Compound)) {
    return fail("expected root compound tag, found tag id " + std::to_string(*tag));
  }
  if (auto name = read_nbt_string_view(cursor); !name) return fail(std::move(name.error()));

  ChunkParts parts;
  enum : std::size_t { kVersion, kX, kZ, kY, kSections, kLevel, kCount };
  Seen<kCount> seen;
  auto ok = for_each_entry(cursor, 1, [&](std::uint8_t entry, std::string_view name) {
    if (name == "DataVersion" && seen.first(kVersion)) {
      return read_int(cursor, entry, 1, parts.data_version);
    }
    if (name == "xPos" && seen.first(kX)) {
      parts.root_has_x = true;
      return read_int(cursor, entry, 1, parts.root_x);
    }
    if (name == "zPos" && seen.first(kZ)) {
      parts.root_has_z = true;
      return read_int(cursor, entry, 1, parts.root_z);
    }
    if (name == "yPos" && seen.first(kY)) return read_int(cursor, entry, 1, parts.y_pos);
    if (name == "sections" && seen.first(kSections)) {
      if (entry != 9) return skip(cursor, entry, 1);
      parts.has_sections = true;
      SectionFlags flags;
      return read_sections(cursor, 1, parts.sections, flags);
    }
    if (name == "Level" && seen.first(kLevel)) {
      if (entry != 10) return skip(cursor, entry, 1);
      return read_level(cursor, parts);
    }
    return skip(cursor, entry, 1);
  });
  if (!ok) return fail(std::move(ok.error()));
  return parts;
}

}  // namespace brask::worldmap
