// A chunk document as the world map decodes it, in each of the layouts game worlds have used:
// the reader that walks the bytes must agree with the tree reader and `parse_chunk` on every
// document, sound or damaged; then the chunk is surveyed as the map draws it, with the colour
// tables of its world's age, and its blocks and biomes are looked up.
//
// Parser sources (for the coverage figure): src/worldmap/chunk.cpp src/worldmap/chunk_stream.cpp
//   src/worldmap/packed_array.cpp src/worldmap/surface.cpp

#include "worldmap/chunk.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "fuzz_target.hpp"
#include "worldmap/color_documents.hpp"
#include "worldmap/surface.hpp"

namespace brask::fuzz::chunk_target {

using namespace brask::worldmap;

// The world's data version, standing in for a chunk without its own: one of each layout's age.
constexpr std::array<std::int32_t, 6> kWorldVersions = {0, 1343, 1976, 2586, 2730, 3953};

const ColorTables& tables_for(std::int32_t data_version) {
  static std::map<int, ColorTables> loaded;
  auto document = select_color_document(data_version);
  auto key = static_cast<int>(document.kind);
  auto found = loaded.find(key);
  if (found == loaded.end()) {
    auto tables = load_color_document(document);
    if (!tables) std::abort();
    found = loaded.emplace(key, std::move(*tables)).first;
  }
  return found->second;
}

[[noreturn]] void disagree(const char* what) {
  std::fprintf(stderr, "the chunk readers disagree: %s\n", what);
  std::abort();
}

// The input: a byte choosing the world's data version, then the document.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto world_version = kWorldVersions[input.choice() % kWorldVersions.size()];
  auto document = input.rest();

  auto streamed = read_chunk(document, world_version);
  auto root = read_nbt_root(document);
  if (!root) {
    if (streamed) disagree("only the stream reads the document");
    if (streamed.error() != WorldMapError{WorldMapError::Kind::Nbt, root.error()}) {
      disagree("not the same fault");
    }
    return 0;
  }
  auto from_tree = parse_chunk(*root, world_version);
  if (from_tree.has_value() != streamed.has_value()) disagree("only one reads a chunk");
  if (!from_tree) {
    if (from_tree.error() != streamed.error()) disagree("not the same error");
    return 0;
  }
  if (*from_tree != *streamed) disagree("not the same chunk");

  const Chunk& chunk = *streamed;
  (void)survey_chunk(chunk, tables_for(world_version));
  for (const auto& section : chunk.sections) {
    for (auto [x, y, z] : {std::array{0, 0, 0}, std::array{15, 15, 15}, std::array{7, 3, 12}}) {
      (void)block_at(section, x, y, z);
      (void)biome_at(section, x, y, z);
    }
  }
  return 0;
}

}  // namespace brask::fuzz::chunk_target

BRASK_FUZZ_TARGET(chunk);
