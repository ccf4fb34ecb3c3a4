#pragma once

// The game's own files as download tasks: the client jar, the libraries, the asset objects and
// the asset index, all below the game folders every instance shares, and the fixed logging
// configuration written beside the version file instead of being downloaded.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "download/records.hpp"
#include "install/install_error.hpp"
#include "shared/record_fields.hpp"
#include "version/resolve.hpp"

namespace brask::install {

using version::GameDirs;

// The data root's `versions`, `libraries` and `assets` folders.
GameDirs game_directories(const std::filesystem::path& data_root);

// How the install and the launch resolve a version: libraries named only by their Maven
// coordinates come from the library service of the endpoint settings.
version::ResolveOptions game_resolve_options();

// versions/<id>/<id>.json; nullopt when the id is not one plain folder name.
std::optional<std::filesystem::path> version_json_path(const std::filesystem::path& versions,
                                                       std::string_view id);

// The client jar of a resolved version: fetched from the game-file service by its digest
// (the version's own client `url` is not used) into versions/<id>/<id>.jar. Fails with
// `InvalidVersionJson` ("client") when the version lists no client download, and with
// `ResolveVersionJsonFailed` when its id is not a plain folder name.
std::expected<download::DownloadTask, InstallError> client_jar_task(
    const version::ResolvedVersion& version, const GameDirs& dirs);

// One task per library, in library order, natives alike, duplicates kept. A library with an
// address is fetched from it (checked by its SHA-1 when the version gives one). A library
// without an address was written by a loader's installer and is never fetched: it must already
// be in place (and match its SHA-1 when it has one); a missing one fails with `Io` naming it, a
// damaged one with `ChecksumMissmatch` naming its file. A loader's installer that is about to
// write such libraries itself leaves them out before asking.
std::expected<std::vector<download::DownloadTask>, InstallError> library_download_tasks(
    const GameDirs& dirs, std::span<const version::ResolvedLibrary> libraries);

// One entry of an asset index's "objects".
struct AssetIndexObjectInfo {
  std::string hash;  // the object's SHA-1, 40 lower-case hexadecimal digits
  std::uint64_t size = 0;
};

// What the launcher reads of an asset index document: the objects by asset name.
struct AssetObjects {
  std::map<std::string, AssetIndexObjectInfo> objects;
};

// Reads an asset index document; `JsonParse` for a body that is not one, and for an object
// whose hash is not 40 lower-case hexadecimal digits (it names a file and is its checksum).
std::expected<AssetObjects, InstallError> read_asset_objects(std::string_view body);

// GETs the asset index into memory, once, reads it and checks it against the version's SHA-1 of
// it (when the version names one; `ChecksumMissmatch` with the index URL otherwise) and puts it in
// assets/indexes/<id>.json unless the same bytes lie there already (a damaged copy is replaced).
// Lists one task per object file (in name order; an object named twice is listed once), then
// the index file itself last, checked by that SHA-1, so the batch finds it in place.
// `Network` when the index cannot be fetched, `JsonParse` when it cannot be read, `Io` when it
// cannot be stored.
std::expected<std::vector<download::DownloadTask>, InstallError> asset_download_tasks(
    const version::AssetIndex& index, const GameDirs& dirs, std::stop_token stop = {});

// The logging configuration every installed version gets, whatever its own `logging` entry says:
// every message pattern without lookups, network packet messages dropped.
extern const std::string_view kLoggingConfiguration;
inline constexpr std::string_view kLoggingConfigurationFile = "log4j2.xml";

// Writes `kLoggingConfiguration` to versions/<id>/log4j2.xml, replacing what is there (folder
// created as needed). `Io` when it cannot be written.
std::expected<void, InstallError> write_logging_configuration(const GameDirs& dirs,
                                                              std::string_view id);

}  // namespace brask::install

namespace brask::shared {

template <>
struct Record<install::AssetIndexObjectInfo> {
  static constexpr std::string_view name = "AssetIndexObjectInfo";
  static auto fields(install::AssetIndexObjectInfo& v) {
    return std::tuple{field("hash", v.hash), field("size", v.size)};
  }
};

template <>
struct Record<install::AssetObjects> {
  static constexpr std::string_view name = "AssetObjects";
  static constexpr bool as_array = false;
  static auto fields(install::AssetObjects& v) { return std::tuple{field("objects", v.objects)}; }
};

}  // namespace brask::shared
