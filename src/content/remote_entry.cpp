/*
 * Records catalogue answers and copies them onto mods. `add` files one entry under its digest in
 * the caller's cache, stamped with the given time, and in the lookup result. `is_fresh` judges a
 * stamped entry's age against the one-day lifetime. `apply_remote_entry` lays an entry's given
 * values over a `ResolvedMod`.
 */
#include "content/remote_entry.hpp"

#include <algorithm>

namespace brask::content {
namespace {

// True only for an exact match; the comparison is case-sensitive, so "Fabric" does not match
// "fabric".
bool names(const std::vector<std::string>& loaders, std::string_view loader) {
  return std::find(loaders.begin(), loaders.end(), loader) != loaders.end();
}

// Leaves `target` as it was when `value` is absent or empty, so an empty text from the catalogue
// never wipes the file's own metadata.
void set_when_given(std::optional<std::string>& target, const std::optional<std::string>& value) {
  if (value && !value->empty()) target = *value;
}

}  // namespace

void RemoteLookupResult::add(const std::string& digest, RemoteCacheEntry entry, std::uint64_t now,
                             RemoteCache& cache) {
  // Order matters: `entry` is moved into `found` last, so the cache copy and the project id are
  // taken while it is still whole.
  cache.insert_or_assign(digest, CachedRemoteEntry{now, entry});
  ids.insert_or_assign(digest, entry.project_id);
  found.insert_or_assign(digest, std::move(entry));
}

bool is_fresh(const CachedRemoteEntry& cached, std::uint64_t now) {
  // Clamps the age at zero when the stamp lies after `now`. With ts 1'000'000, a `now` of 5 gives
  // age 0, which is fresh, and 1'086'400 gives 86'400, which is not, since the comparison is
  // strict.
  std::uint64_t age = now > cached.ts ? now - cached.ts : 0;
  return age < kRemoteEntryLifetime;
}

void apply_remote_entry(ResolvedMod& mod, const RemoteCacheEntry& entry) {
  if (!entry.name.empty()) mod.name = entry.name;
  set_when_given(mod.description, entry.description);
  set_when_given(mod.icon, entry.icon_url);
  set_when_given(mod.version, entry.version_number);
  if (!entry.authors.empty()) {
    mod.authors.clear();
    for (const auto& author : entry.authors) mod.authors.push_back({author, std::nullopt});
  }
  // Only an unknown loader is replaced, and the first match wins in the order quilt, fabric, forge
  // or neoforge. For example, {"forge","fabric","quilt"} yields Quilt, and "neoforge" yields
  // Forge, not Neoforge.
  if (mod.loader == ModFileLoader::Unknown) {
    if (names(entry.loaders, "quilt")) {
      mod.loader = ModFileLoader::Quilt;
    } else if (names(entry.loaders, "fabric")) {
      mod.loader = ModFileLoader::Fabric;
    } else if (names(entry.loaders, "forge") || names(entry.loaders, "neoforge")) {
      mod.loader = ModFileLoader::Forge;
    }
  }
  // Set even when absent, so an entry without `version_id` clears the mod's earlier one.
  mod.source = entry.platform;
  mod.source_id = entry.project_id;
  mod.version_id = entry.version_id;
}

}  // namespace brask::content
