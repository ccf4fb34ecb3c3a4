#pragma once

// Resolution of a version along its `inheritsFrom` chain into one launchable record.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "version/libraries.hpp"
#include "version/version.hpp"

namespace brask::version {

// The layout of a game folder; resolution reads only `versions`.
struct GameDirs {
  std::filesystem::path root;
  std::filesystem::path libraries;
  std::filesystem::path assets;
  std::filesystem::path versions;

  static GameDirs under(const std::filesystem::path& root);
};

struct ResolvedVersion {
  std::string id;
  std::vector<std::string> game_arguments;  // placeholders such as ${auth_player_name} kept
  std::vector<std::string> jvm_arguments;
  std::vector<ResolvedLibrary> libraries;  // the starting version's first, the root's last
  JavaVersion java_version;
  std::vector<std::string> parent_ids;  // nearest parent first
  std::vector<std::filesystem::path> parent_files;
  std::string main_class;
  std::optional<AssetIndex> asset_index;
  std::optional<std::string> assets;
  std::optional<std::string> time;
  std::optional<std::string> release_time;
  std::optional<std::string> version_type;
  std::map<std::string, Download> downloads;
  std::map<std::string, Logging> logging;
  std::int32_t minimum_launcher_version = 0;

  bool operator==(const ResolvedVersion&) const = default;
};

// The argument lists of versions older than the argument-list format (a launcher version below
// 21); each call returns a copy.
std::vector<std::string> default_jvm_arguments();
std::vector<std::string> default_game_arguments();

// Merges `--option value` texts the way old versions' game arguments are merged: loose values
// first, then each option in first-seen order with all its values; an option seen again starts
// over, except "--tweakClass", whose values add up, each written as a pair of its own
// ("--tweakClass A --tweakClass B", in the order met) at the option's first place.
std::vector<std::string> merge_game_options(const std::vector<std::string>& texts);

// Follows `start`'s `inheritsFrom` chain through `<versions>/<id>/<id>.json` and merges it root
// first. Never touches the network. Fails with `Io` or `JsonParse` for an unreadable parent,
// with the libraries' errors, and with `BadVersionJson` for a chain that loops, an id that is
// not a plain file name, or a result that cannot be launched (no main class, no libraries, or
// with a parent no asset index or no downloads).
std::expected<ResolvedVersion, VersionError> resolve_version(const Version& start,
                                                             const GameDirs& dirs,
                                                             const ResolveOptions& options = {});

}  // namespace brask::version
