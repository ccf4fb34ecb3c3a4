#include "content/identify.hpp"

#include <future>
#include <mutex>

#include "content/mod_caches.hpp"

namespace brask::content {
namespace {

// A fresh entry of the cache for the digest, if there is one.
const CachedRemoteEntry* fresh_entry(const RemoteCache& cache, const std::string& digest,
                                     std::uint64_t now) {
  auto found = cache.find(digest);
  return found != cache.end() && is_fresh(found->second, now) ? &found->second : nullptr;
}

}  // namespace

RemoteEntries identify_installed_mods(const std::vector<ModFileRecord>& files,
                                      const DigestPaths& paths, std::uint64_t now,
                                      const std::filesystem::path& cache_dir,
                                      const CatalogueAccess& access) {
  RemoteCache modrinth = load_remote_cache(cache_dir, kModrinthCacheFile);
  RemoteCache curseforge = load_remote_cache(cache_dir, kCurseforgeCacheFile);
  IdentityCache identities = load_identity_cache(cache_dir);

  // Known: both catalogues have said which project the file is.
  std::vector<std::string> known, open;
  for (const auto& file : files) {
    auto identity = identities.find(file.digest);
    bool complete =
        identity != identities.end() && identity->second.modrinth && identity->second.curseforge;
    (complete ? known : open).push_back(file.digest);
  }

  RemoteEntries results;
  ProjectIds modrinth_ids, curseforge_ids;
  bool modrinth_changed = false, curseforge_changed = false;
  // A digest keeps its first result.
  auto take = [&results](const std::string& digest, const RemoteCacheEntry& entry) {
    results.try_emplace(digest, entry);
  };

  std::vector<std::string> ask_modrinth;
  for (const auto& digest : known) {
    if (auto* cached = fresh_entry(modrinth, digest, now)) {
      take(digest, cached->entry);
    } else if (auto* other = fresh_entry(curseforge, digest, now)) {
      take(digest, other->entry);
    } else {
      ask_modrinth.push_back(digest);
    }
  }
  if (!ask_modrinth.empty()) {
    for (auto& [digest, entry] : lookup_mods_on_modrinth(access, ask_modrinth, modrinth).found) {
      take(digest, entry);
    }
    modrinth_changed = true;
  }
  std::vector<std::string> ask_curseforge;
  for (const auto& digest : known) {
    if (!results.contains(digest)) ask_curseforge.push_back(digest);
  }
  if (!ask_curseforge.empty()) {
    auto found = lookup_mods_on_curseforge(access, ask_curseforge, paths, curseforge).found;
    for (auto& [digest, entry] : found) take(digest, entry);
    curseforge_changed = true;
  }

  if (!open.empty()) {
    std::vector<std::string> modrinth_open, curseforge_open;
    for (const auto& digest : open) {
      if (auto* cached = fresh_entry(modrinth, digest, now)) {
        take(digest, cached->entry);
        modrinth_ids[digest] = cached->entry.project_id;
      } else {
        modrinth_open.push_back(digest);
      }
      if (auto* cached = fresh_entry(curseforge, digest, now)) {
        take(digest, cached->entry);
        curseforge_ids[digest] = cached->entry.project_id;
      } else {
        curseforge_open.push_back(digest);
      }
    }
    // Both catalogues at once, each lookup on a cache of its own; whichever answers first gives
    // the result of a digest both know.
    std::mutex merging;
    auto merge = [&](RemoteLookupResult looked_up, ProjectIds& ids) {
      std::lock_guard lock(merging);
      for (auto& [digest, entry] : looked_up.found) take(digest, entry);
      for (auto& [digest, id] : looked_up.ids) ids.insert_or_assign(digest, std::move(id));
    };
    auto curseforge_lookup = std::async(std::launch::async, [&] {
      merge(lookup_mods_on_curseforge(access, curseforge_open, paths, curseforge), curseforge_ids);
    });
    merge(lookup_mods_on_modrinth(access, modrinth_open, modrinth), modrinth_ids);
    curseforge_lookup.get();
    modrinth_changed = curseforge_changed = true;
  }

  if (modrinth_changed) save_remote_cache(cache_dir, kModrinthCacheFile, modrinth);
  if (curseforge_changed) save_remote_cache(cache_dir, kCurseforgeCacheFile, curseforge);
  save_identity_cache(cache_dir, modrinth_ids, curseforge_ids);
  return results;
}

}  // namespace brask::content
