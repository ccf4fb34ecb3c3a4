// The world map's colour documents: JSON of block colours, biome tints and block groups, and
// the CSV tables of old worlds. The program's own are generated, but the readers are the way a
// replaced or damaged document would come in.
//
// Parser sources (for the coverage figure): src/worldmap/color_tables.cpp
//   src/worldmap/legacy_colors.cpp

#include "fuzz_target.hpp"
#include "worldmap/color_tables.hpp"
#include "worldmap/legacy_colors.hpp"

namespace brask::fuzz::color_document_target {

// The input: a byte choosing the reader, then one text or two separated by a line "--".
int test_one_input(const std::uint8_t* data, std::size_t size) {
  using namespace brask::worldmap;
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  switch (input.choice() % 4) {
    case 0:
      (void)load_color_tables(input.rest(), false);
      break;
    case 1:
      (void)load_color_tables(input.rest(), true);
      break;
    case 2: {
      auto document = input.next("\n--\n");
      auto groups = input.rest();
      if (auto tables = load_color_tables(document, false, groups)) {
        (void)resolve_block_color(*tables, "minecraft:grass_block", {});
        (void)find_named_tint(*tables, "minecraft:plains");
      }
      break;
    }
    default: {
      auto blocks = input.next("\n--\n");
      (void)load_legacy_color_tables(blocks, input.rest());
      (void)decode_state_key(blocks);
      (void)parse_color_text(blocks);
      break;
    }
  }
  return 0;
}

}  // namespace brask::fuzz::color_document_target

BRASK_FUZZ_TARGET(color_document);
