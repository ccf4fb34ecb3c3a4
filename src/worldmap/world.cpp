/*
 * Opens one dimension of a saved world for drawing. It checks the dimension id, finds that
 * dimension's region folder, reads the world's data version and spawn point from level.dat, and
 * attaches colour tables chosen by that data version. Tables are built once per colour document
 * and shared between the open entries that use them. WorldEntry::chunk then loads chunks through
 * the entry's region cache and reduces each one to the ChunkSurface that the map draws from.
 */
#include "worldmap/world.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include "shared/files.hpp"
#include "worldmap/color_documents.hpp"
#include "worldmap/decompress.hpp"
#include "worldmap/region.hpp"

namespace brask::worldmap {
namespace {

namespace fs = std::filesystem;

std::unexpected<WorldMapError> error(WorldMapError::Kind kind, std::string text) {
  return std::unexpected(WorldMapError{kind, std::move(text)});
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  return fs::is_directory(path, ec);
}

// The tables of a colour document, built once and shared while any world uses them.
std::expected<std::shared_ptr<const ColorTables>, WorldMapError> shared_tables(
    const ColorDocument& document) {
  static std::mutex mutex;
  // Weak pointers let the tables be freed once no entry holds them, and the next open then loads
  // them again. The lock is held across loading, so two concurrent openers of the same document
  // build it only once.
  static std::map<std::pair<int, std::int32_t>, std::weak_ptr<const ColorTables>> built;
  std::lock_guard lock(mutex);
  // The key is the document's kind together with its lowest data version.
  auto key = std::pair{static_cast<int>(document.kind), document.min_data_version};
  if (auto tables = built[key].lock()) return tables;
  auto tables = load_color_document(document);
  if (!tables) return std::unexpected(tables.error());
  auto shared = std::make_shared<const ColorTables>(std::move(*tables));
  built[key] = shared;
  return shared;
}

bool is_id_char(char c, bool slash) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' ||
         (slash && c == '/');
}

std::optional<std::int32_t> spawn_element(const NbtValue& element) {
  // Integers pass through. Floating values are truncated toward zero and clamped into the int32
  // range so the cast is defined: −3.7 gives −3, 1e12 gives 2147483647 and NaN gives 0. Any other
  // tag gives none.
  if (auto v = nbt_value_as_int(&element)) return v;
  double value = 0;
  if (const auto* f = std::get_if<float>(&element.data)) {
    value = *f;
  } else if (const auto* d = std::get_if<double>(&element.data)) {
    value = *d;
  } else {
    return std::nullopt;
  }
  if (std::isnan(value)) return 0;
  value = std::trunc(value);
  value = std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                     static_cast<double>(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(value);
}

std::expected<LevelData, WorldMapError> read_level_dat(const fs::path& world_folder) {
  // The read is capped at kLevelDatCap bytes.
  auto bytes = shared::read_file(world_folder / "level.dat", kLevelDatCap);
  if (!bytes) return std::unexpected(WorldMapError::io(bytes.error()));
  return read_level_data(*bytes);
}

}  // namespace

ChunkRef WorldEntry::chunk(std::int32_t cx, std::int32_t cz) {
  // The region cache gets a loader that reads the chunk and keeps only its surveyed surface; a
  // failed read and an absent chunk both become null.
  return regions.get_chunk(cx, cz, [this](std::int32_t x, std::int32_t z) -> ChunkRef {
    auto chunk = load_chunk(region_folder, x, z, data_version);
    // A chunk that cannot be read is drawn as missing; the library does not log.
    if (!chunk || !*chunk) return nullptr;
    return std::make_shared<const ChunkSurface>(survey_chunk(**chunk, *tables));
  });
}

std::expected<LevelData, WorldMapError> read_level_data(std::string_view bytes) {
  std::string document;
  // level.dat is a single gzip stream, and its inflated size is also capped at kLevelDatCap.
  if (auto ok = inflate_stream(StreamFormat::Gzip, bytes, kLevelDatCap, document); !ok) {
    return error(WorldMapError::Kind::Region, "failed to decompress level.dat: " + ok.error());
  }
  // The game writes level.dat's strings (the world's name, item names) in its own form of UTF-8.
  auto root = read_nbt_root(document, NbtStrings::Java);
  if (!root) return error(WorldMapError::Kind::Nbt, root.error());
  const NbtValue* data = nbt_compound_get(root->compound, "Data");
  if (data == nullptr || data->tag() != NbtTag::Compound) {
    return error(WorldMapError::Kind::Nbt, "level.dat missing Data compound");
  }
  // DataVersion is required because it selects the colour tables; spawn x and z fall back to 0
  // when they are absent.
  auto data_version = nbt_value_as_int(nbt_compound_get(*data, "DataVersion"));
  if (!data_version) return error(WorldMapError::Kind::Nbt, "level.dat missing DataVersion");
  return LevelData{*data_version, read_spawn_position(*data, 0).value_or(0),
                   read_spawn_position(*data, 2).value_or(0)};
}

bool is_valid_dimension(std::string_view dimension) {
  // The first colon splits the namespace from the path, so a second colon falls in the path and
  // fails the character check. Slashes are allowed only in the path, and no segment may be empty,
  // "." or "..". So "minecraft:overworld" passes, while "a:b//c", "a:../x" and an empty namespace
  // fail. This matters because the path becomes folders under dimensions/.
  auto colon = dimension.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name_space = dimension.substr(0, colon);
  std::string_view path = dimension.substr(colon + 1);
  auto valid_segments = [](std::string_view text, bool slash) {
    if (!std::all_of(text.begin(), text.end(), [&](char c) { return is_id_char(c, slash); })) {
      return false;
    }
    for (std::size_t start = 0;;) {
      std::size_t end = text.find('/', start);
      std::string_view segment = text.substr(start, end - start);
      if (segment.empty() || segment == "." || segment == "..") return false;
      if (end == std::string_view::npos) return true;
      start = end + 1;
    }
  };
  return valid_segments(name_space, false) && valid_segments(path, true);
}

std::expected<std::shared_ptr<WorldEntry>, WorldMapError> open_world_entry(
    const fs::path& world_folder, std::string_view dimension) {
  if (!is_folder(world_folder)) {
    return error(WorldMapError::Kind::Io, world_folder.string() + " is not a directory");
  }
  if (!is_valid_dimension(dimension)) {
    return error(WorldMapError::Kind::InvalidArgument,
                 fmt::format("dimension {} is not a namespaced id", dimension));
  }
  // A region folder at the world's root marks the single-dimension layout, which is read only for
  // the overworld.
  fs::path region_folder = world_folder / "region";
  if (is_folder(region_folder)) {
    if (dimension != kOverworld) {
      return error(WorldMapError::Kind::Unsupported,
                   fmt::format("dimension {}: this world uses the legacy layout and only has an "
                               "overworld",
                               dimension));
    }
  } else {
    std::string relative(dimension);
    // "minecraft:the_nether" becomes dimensions/minecraft/the_nether/region.
    std::replace(relative.begin(), relative.end(), ':', '/');
    region_folder = world_folder / "dimensions" / relative / "region";
    if (!is_folder(region_folder)) {
      return error(WorldMapError::Kind::Unsupported,
                   fmt::format("dimension {} not found in world", dimension));
    }
  }
  // level.dat is read only after the folders are found, and its data version picks the colour
  // document.
  auto level = read_level_dat(world_folder);
  if (!level) return std::unexpected(level.error());
  auto tables = shared_tables(select_color_document(level->data_version));
  if (!tables) return std::unexpected(tables.error());
  auto entry = std::make_shared<WorldEntry>();
  entry->region_folder = std::move(region_folder);
  entry->data_version = level->data_version;
  entry->spawn_x = level->spawn_x;
  entry->spawn_z = level->spawn_z;
  entry->tables = std::move(*tables);
  return entry;
}

std::optional<std::int32_t> read_spawn_position(const NbtValue& data, int index) {
  // A flat SpawnX or SpawnZ integer wins. Otherwise the position comes from spawn.pos, either as a
  // list of numbers converted by spawn_element or as an int array, with `index` picking the
  // element.
  if (auto v = nbt_value_as_int(nbt_compound_get(data, index == 0 ? "SpawnX" : "SpawnZ"))) {
    return v;
  }
  const NbtValue* pos = nbt_compound_get(nbt_compound_get(data, "spawn"), "pos");
  const auto at = static_cast<std::size_t>(index);
  if (const NbtList* list = nbt_value_as_list(pos)) {
    return at < list->size() ? spawn_element((*list)[at]) : std::nullopt;
  }
  // Newer worlds write the position as three integers.
  if (pos != nullptr) {
    if (const auto* ints = std::get_if<NbtIntArray>(&pos->data)) {
      if (at < ints->size()) return (*ints)[at];
    }
  }
  // A missing or too short position gives none, which read_level_data turns into 0.
  return std::nullopt;
}

}  // namespace brask::worldmap
