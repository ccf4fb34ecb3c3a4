#pragma once

// Library entries of version files turned into files to download, store and check.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"
#include "version/rules.hpp"
#include "version/version.hpp"

namespace brask::version {

// The game's library service; the default of the download settings' library root.
inline constexpr std::string_view kDefaultLibraryRoot = "https://libraries.minecraft.net/";

// What resolution takes from its callers besides the files.
struct ResolveOptions {
  // Enabled launch features for argument rules; every caller hands in none. Library rules are
  // always evaluated without features.
  std::vector<std::string> features;
  // Root of the library service for entries given by Maven coordinates only; ends with "/".
  std::string library_root = std::string(kDefaultLibraryRoot);
  // The system rules are evaluated for; the running one when absent.
  std::optional<Platform> platform;

  const Platform& rule_platform() const { return platform ? *platform : current_platform(); }
};

// One file of a library.
struct ResolvedLibrary {
  bool natives = false;  // native code, extracted at launch instead of put on the class path
  std::optional<std::uint64_t> size;
  std::string url;
  std::string path;  // below the game folder's `libraries` folder, "/"-separated, always safe
  std::optional<std::string> sha1;

  bool operator==(const ResolvedLibrary&) const = default;
};

// One file per included entry, in entry order. Fails with `JsonParse` for an `artifact` that is
// not a `LibraryDownloadInfo`, and with `BadVersionJson` for an entry without a usable download
// or three-part Maven name, or whose path could leave the libraries folder.
std::expected<std::vector<ResolvedLibrary>, VersionError> resolve_libraries(
    std::span<const SortedJson> libraries, const ResolveOptions& options = {});

}  // namespace brask::version
