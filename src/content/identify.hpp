#pragma once

// The identification of an instance's mod files on both catalogues, for the mod listing. Fresh
// cache entries (younger than a day) answer without a request; a file both catalogues are known to
// know (identity.json) is asked of Modrinth first and of CurseForge only for what Modrinth did not
// answer; any other file is asked of both catalogues at once. The caches and identity.json are
// saved, merged, under the mod cache lock. It never fails: problems are logged and the files
// concerned stay without catalogue data.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "content/remote_entry.hpp"
#include "content/remote_lookup.hpp"
#include "content/resolved_mod.hpp"

namespace brask::content {

// Digest -> what a catalogue says about the file (Modrinth's word when both answered from cache).
// `now` is the time the listing took before hashing; it judges the age of cache entries.
RemoteEntries identify_installed_mods(const std::vector<ModFileRecord>& files,
                                      const DigestPaths& paths, std::uint64_t now,
                                      const std::filesystem::path& cache_dir,
                                      const CatalogueAccess& access);

}  // namespace brask::content
