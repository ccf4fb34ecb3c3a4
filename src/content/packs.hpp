#pragma once

// Resource packs of an instance and datapacks of a world: every entry of the folder that is a pack
// (a folder, or a zip archive, holding "pack.mcmeta"; its picture "pack.png") becomes one record;
// every other entry is left out without a word.
//
// Zipped packs come from the catalogues, so what is inflated is capped like a mod file's entries:
// pack.mcmeta at 1 MiB, pack.png at 8 MiB.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "content/content_error.hpp"
#include "shared/json.hpp"

namespace brask::content {

struct Resourcepack {
  // pack.mcmeta as parsed, whatever JSON value it holds.
  SortedJson metadata;
  // pack.png as "data:image/png;base64,..." (unpadded), whatever the picture's format.
  std::optional<std::string> icon;
  // The entry's file or folder name.
  std::string name;
  std::filesystem::path path;
};

struct DataPack {
  SortedJson metadata;
  std::optional<std::string> icon;
  std::string name;
};

// One entry of a resourcepacks folder. A zipped pack's metadata loses its trailing NUL and white
// space; a leading byte-order mark is dropped in either kind. `Io` for an unreadable or non-UTF-8
// metadata file, `Zip` for a file that is no archive or holds no readable pack.mcmeta,
// `JSONParse` for metadata that is not JSON, `BadPack` for a path without a name.
std::expected<Resourcepack, ContentError> read_resourcepack(const std::filesystem::path& entry);

// One entry of a datapacks folder: the same, with the metadata parsed exactly as it stands.
std::expected<DataPack, ContentError> read_datapack(const std::filesystem::path& entry);

// The records of every pack of the folder, in listing order, as the JSON answer (keys metadata,
// icon, name and, for resource packs, path). `Io` when the folder cannot be listed; the text
// "path contains invalid UTF-8 characters" when a pack's path is no text.
std::expected<Json, Json> list_resourcepacks(const std::filesystem::path& folder);
std::expected<Json, Json> list_datapacks(const std::filesystem::path& folder);

}  // namespace brask::content
