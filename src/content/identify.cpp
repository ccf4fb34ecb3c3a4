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

// One identification: the catalogue caches it reads and changes, what it found so far and the
// project ids it learnt for identity.json.
struct Identification {
  const CatalogueAccess& access;
  const DigestPaths& paths;
  std::uint64_t now = 0;
  RemoteCache modrinth;
  RemoteCache curseforge;
  RemoteEntries results{};
  ProjectIds modrinth_ids{};
  ProjectIds curseforge_ids{};
  bool modrinth_changed = false;
  bool curseforge_changed = false;

  // A digest keeps its first result.
  void take(const std::string& digest, const RemoteCacheEntry& entry) {
    results.try_emplace(digest, entry);
  }
};

// The files' digests, in the files' order: known when both catalogues have said which project the
// file is, open otherwise.
struct DigestsByIdentity {
  std::vector<std::string> known;
  std::vector<std::string> open;
};

DigestsByIdentity split_by_identity(const std::vector<ModFileRecord>& files,
                                    const IdentityCache& identities) {
  DigestsByIdentity digests;
  for (const auto& file : files) {
    auto identity = identities.find(file.digest);
    bool complete =
        identity != identities.end() && identity->second.modrinth && identity->second.curseforge;
    (complete ? digests.known : digests.open).push_back(file.digest);
  }
  return digests;
}

// A fresh entry of either cache answers; the rest is asked of Modrinth, and what Modrinth did not
// answer of CurseForge.
void identify_known_files(Identification& run, const std::vector<std::string>& known) {
  std::vector<std::string> ask_modrinth;
  for (const auto& digest : known) {
    if (auto* cached = fresh_entry(run.modrinth, digest, run.now)) {
      run.take(digest, cached->entry);
    } else if (auto* other = fresh_entry(run.curseforge, digest, run.now)) {
      run.take(digest, other->entry);
    } else {
      ask_modrinth.push_back(digest);
    }
  }
  if (!ask_modrinth.empty()) {
    auto found = lookup_mods_on_modrinth(run.access, ask_modrinth, run.modrinth).found;
    for (auto& [digest, entry] : found) run.take(digest, entry);
    run.modrinth_changed = true;
  }
  std::vector<std::string> ask_curseforge;
  for (const auto& digest : known) {
    if (!run.results.contains(digest)) ask_curseforge.push_back(digest);
  }
  if (!ask_curseforge.empty()) {
    auto found =
        lookup_mods_on_curseforge(run.access, ask_curseforge, run.paths, run.curseforge).found;
    for (auto& [digest, entry] : found) run.take(digest, entry);
    run.curseforge_changed = true;
  }
}

// Fresh entries answer for each catalogue on its own; what neither cache holds fresh is asked of
// both catalogues at once.
void identify_open_files(Identification& run, const std::vector<std::string>& open) {
  std::vector<std::string> modrinth_open, curseforge_open;
  for (const auto& digest : open) {
    if (auto* cached = fresh_entry(run.modrinth, digest, run.now)) {
      run.take(digest, cached->entry);
      run.modrinth_ids[digest] = cached->entry.project_id;
    } else {
      modrinth_open.push_back(digest);
    }
    if (auto* cached = fresh_entry(run.curseforge, digest, run.now)) {
      run.take(digest, cached->entry);
      run.curseforge_ids[digest] = cached->entry.project_id;
    } else {
      curseforge_open.push_back(digest);
    }
  }
  // Each lookup on a cache of its own; whichever answers first gives the result of a digest both
  // know.
  std::mutex merging;
  auto merge = [&](RemoteLookupResult looked_up, ProjectIds& ids) {
    std::lock_guard lock(merging);
    for (auto& [digest, entry] : looked_up.found) run.take(digest, entry);
    for (auto& [digest, id] : looked_up.ids) ids.insert_or_assign(digest, std::move(id));
  };
  auto curseforge_lookup = std::async(std::launch::async, [&] {
    merge(lookup_mods_on_curseforge(run.access, curseforge_open, run.paths, run.curseforge),
          run.curseforge_ids);
  });
  merge(lookup_mods_on_modrinth(run.access, modrinth_open, run.modrinth), run.modrinth_ids);
  curseforge_lookup.get();
  run.modrinth_changed = run.curseforge_changed = true;
}

// The caches a lookup changed, and identity.json with the project ids learnt.
void save_identification(const Identification& run, const std::filesystem::path& cache_dir) {
  if (run.modrinth_changed) save_remote_cache(cache_dir, kModrinthCacheFile, run.modrinth);
  if (run.curseforge_changed) save_remote_cache(cache_dir, kCurseforgeCacheFile, run.curseforge);
  save_identity_cache(cache_dir, run.modrinth_ids, run.curseforge_ids);
}

}  // namespace

RemoteEntries identify_installed_mods(const std::vector<ModFileRecord>& files,
                                      const DigestPaths& paths, std::uint64_t now,
                                      const std::filesystem::path& cache_dir,
                                      const CatalogueAccess& access) {
  Identification run{.access = access,
                     .paths = paths,
                     .now = now,
                     .modrinth = load_remote_cache(cache_dir, kModrinthCacheFile),
                     .curseforge = load_remote_cache(cache_dir, kCurseforgeCacheFile)};
  auto digests = split_by_identity(files, load_identity_cache(cache_dir));
  identify_known_files(run, digests.known);
  if (!digests.open.empty()) identify_open_files(run, digests.open);
  save_identification(run, cache_dir);
  return std::move(run.results);
}

}  // namespace brask::content
