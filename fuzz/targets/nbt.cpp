// The game's binary tag format as the world map reads it from chunks and level.dat, and the
// look-ups the map makes in what it read.
//
// Parser sources (for the coverage figure): src/worldmap/nbt.cpp

#include "worldmap/nbt.hpp"

#include <string_view>

#include "fuzz_target.hpp"

namespace brask::fuzz::nbt_target {

using namespace brask::worldmap;

void visit(const NbtValue& value, int depth) {
  (void)nbt_value_as_int(&value);
  (void)read_packed_longs(&value);
  if (const auto* list = nbt_value_as_list(&value)) {
    (void)nbt_list_strings(*list);
    for (const auto& item : *list) visit(item, depth + 1);
  }
  if (const auto* compound = std::get_if<NbtCompound>(&value.data)) {
    for (std::string_view name : {"Data", "DataVersion", "sections", "Palette", "BlockStates"}) {
      (void)nbt_compound_get(value, name);
    }
    for (const auto& entry : *compound) visit(entry.value, depth + 1);
  }
}

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto bytes = brask::fuzz::as_text(data, size);
  if (auto root = read_nbt_root(bytes)) visit(root->compound, 0);
  // A bare payload of any kind, as the chunk readers meet them inside documents.
  if (!bytes.empty()) {
    NbtCursor cursor(bytes.substr(1));
    if (auto value = read_nbt_payload(cursor, static_cast<std::uint8_t>(bytes[0]))) {
      visit(*value, 0);
    }
  }
  return 0;
}

}  // namespace brask::fuzz::nbt_target

BRASK_FUZZ_TARGET(nbt);
