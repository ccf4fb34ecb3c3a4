/*
 * Picks the embedded colour document that fits a world's DataVersion and loads it into colour
 * tables. select_color_document gives legacy tables below the first numeric-biome version.
 * Otherwise it takes the newest entry, in the numeric or the named table, whose minimum the
 * version reaches. load_color_document then dispatches on the document's kind. Every lookup of a
 * built-in file goes through `embedded`, which aborts when the path is absent.
 */
#include "worldmap/color_documents.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "shell/embedded.hpp"
#include "worldmap/legacy_colors.hpp"

namespace brask::worldmap {

// Written at build time from src/worldmap/colors (see CMakeLists.txt).
std::span<const shell::EmbeddedFile> embedded_color_documents();

namespace {

struct DocumentEntry {
  std::int32_t min_data_version;
  std::string_view path;
};

// Ascending by minimum DataVersion.
constexpr DocumentEntry kNumericBiomeDocuments[] = {
    {1451, "/numbered-1451.json"}, {1901, "/numbered-1901.json"}, {2200, "/numbered-2200.json"},
    {2504, "/numbered-2504.json"}, {2681, "/numbered-2681.json"},
};
constexpr DocumentEntry kNamedBiomeDocuments[] = {
    {2834, "/named-2834.json"}, {3080, "/named-3080.json"}, {3207, "/named-3207.json"},
    {3940, "/named-3940.json"}, {4536, "/named-4536.json"}, {4764, "/named-4764.json"},
    {4883, "/named-4883.json"}, {4998, "/named-4998.json"},
};

// This matches the first minimum in kNumericBiomeDocuments, and kFirstNamedBiomes matches the
// named table's first.
constexpr std::int32_t kFirstNumericBiomes = 1451;
constexpr std::int32_t kFirstNamedBiomes = 2834;

std::string_view embedded(std::string_view path) {
  for (const shell::EmbeddedFile& file : embedded_color_documents()) {
    if (file.path == path) return file.bytes;
  }
  // The list above and the files built into the program are kept together in CMakeLists.txt;
  // a program built without one of them cannot draw any map.
  fmt::print(stderr, "Internal error: colour document {} missing from the program\n", path);
  std::abort();
}

ColorDocument pick(ColorDocumentKind kind, std::span<const DocumentEntry> table,
                   std::int32_t data_version) {
  // The last entry whose minimum is reached wins, so the tables must stay ascending. For example,
  // DataVersion 2300 picks 2200.
  const DocumentEntry* chosen = &table.front();
  for (const DocumentEntry& entry : table) {
    if (entry.min_data_version <= data_version) chosen = &entry;
  }
  return {kind, chosen->min_data_version, embedded(chosen->path)};
}

}  // namespace

ColorDocument select_color_document(std::int32_t data_version) {
  // Legacy documents carry version 0 and no text, since their tables come from
  // load_legacy_color_tables.
  if (data_version < kFirstNumericBiomes) return {ColorDocumentKind::Legacy, 0, {}};
  if (data_version < kFirstNamedBiomes) {
    return pick(ColorDocumentKind::NumericBiomes, kNumericBiomeDocuments, data_version);
  }
  return pick(ColorDocumentKind::NamedBiomes, kNamedBiomeDocuments, data_version);
}

std::expected<ColorTables, WorldMapError> load_color_document(const ColorDocument& document) {
  switch (document.kind) {
    case ColorDocumentKind::Legacy:
      return load_legacy_color_tables();
    case ColorDocumentKind::NumericBiomes:
      return load_color_tables(document.text, true);
    case ColorDocumentKind::NamedBiomes:
      break;
  }
  // The named kind leaves the switch and is loaded with the flag false.
  return load_color_tables(document.text, false);
}

std::string_view block_group_document() { return embedded("/block_groups.json"); }
std::string_view legacy_block_csv() { return embedded("/colors.csv"); }
std::string_view legacy_biome_csv() { return embedded("/biome_colors.csv"); }

}  // namespace brask::worldmap
