#pragma once

// The targets the content component writes its log lines under.

#include <string_view>

namespace brask::content::log_targets {

// Reading mod and pack archives: entries skipped for their caps.
inline constexpr std::string_view kModArchives = "content::mods";
// The installed mods: their listing, identification on the catalogues and caches, the installed
// check and the removal of mod files.
inline constexpr std::string_view kInstalledMods = "content::mods::remote";
// favorites.json.
inline constexpr std::string_view kFavorites = "content::favorites";

}  // namespace brask::content::log_targets
