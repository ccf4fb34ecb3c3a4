// A world's level.dat, read the two ways the launcher reads it: by the world map for the data
// version and spawn point, and by the instance's world list, whose JSON of the whole document
// goes to the interface and must hold only UTF-8 (game strings in the game's own form
// included).
//
// Parser sources (for the coverage figure): src/worldmap/world.cpp src/content/levels.cpp
//   src/worldmap/nbt.cpp

#include <cstdio>
#include <cstdlib>
#include <string>

#include "content/levels.hpp"
#include "fuzz_target.hpp"
#include "support/world_builder.hpp"
#include "worldmap/world.hpp"

namespace brask::fuzz::level_dat_target {

// The input: a byte choosing the reader, then the file. A file given to the map's reader is
// gzipped by the target first when the byte is odd, so that mutations of the document itself
// are not all lost to the stream's checksum.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto choice = input.choice() % 3;
  auto rest = input.rest();
  switch (choice) {
    case 0:
      (void)brask::worldmap::read_level_data(rest);
      break;
    case 1:
      (void)brask::worldmap::read_level_data(brask::testing::world::gzip(rest));
      break;
    default: {
      // What the list makes of the inflated document.
      auto root = brask::worldmap::read_nbt_root(rest, brask::worldmap::NbtStrings::Java);
      if (!root) break;
      auto json = brask::content::nbt_to_json(root->compound);
      try {
        (void)json.dump();
      } catch (const brask::Json::exception& e) {
        std::fprintf(stderr, "the world's JSON is not UTF-8: %s\n", e.what());
        std::abort();
      }
      break;
    }
  }
  return 0;
}

}  // namespace brask::fuzz::level_dat_target

BRASK_FUZZ_TARGET(level_dat);
