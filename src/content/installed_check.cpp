/*
 * Answers whether a catalogue project has a file in an instance's mods folder, working back from
 * identity.json. The digests tied to the project become candidates, every regular file in the
 * folder is hashed, and candidates found there are matched to paths. Each matched file is parsed,
 * and its catalogue entry comes from the fresh cache or a one-digest lookup. The cache is saved
 * only if some file parsed.
 */
#include "content/installed_check.hpp"

#include <set>

#include "content/log_targets.hpp"
#include "content/mod_caches.hpp"
#include "content/mod_listing.hpp"
#include "content/mod_metadata/mod_file.hpp"
#include "log/log.hpp"

namespace brask::content {
namespace {

// The digests identity.json ties to the project on the platform.
std::set<std::string> candidate_digests(const IdentityCache& identities, ContentPlatform platform,
                                        std::string_view project_id) {
  std::set<std::string> digests;
  for (const auto& [digest, identity] : identities) {
    const auto& id =
        platform == ContentPlatform::Modrinth ? identity.modrinth : identity.curseforge;
    // Entries without an id for this platform never match.
    if (id && *id == project_id) digests.insert(digest);
  }
  return digests;
}

}  // namespace

ModInstalledInfo check_mod_installed(const std::filesystem::path& mods_dir,
                                     const std::filesystem::path& cache_dir,
                                     ContentPlatform platform, std::string_view project_id,
                                     const CatalogueAccess& access) {
  auto candidates = candidate_digests(load_identity_cache(cache_dir), platform, project_id);
  if (candidates.empty()) return {};

  auto files = collect_regular_files(mods_dir);
  auto digests = hash_files(files);
  // Of two files with one content, the one listed later stands for it.
  DigestPaths matched;
  for (size_t i = 0; i < files.size(); ++i) {
    if (digests[i] && candidates.contains(*digests[i])) matched[*digests[i]] = files[i];
  }
  if (matched.empty()) return {};

  const bool on_modrinth = platform == ContentPlatform::Modrinth;
  const auto cache_file = on_modrinth ? kModrinthCacheFile : kCurseforgeCacheFile;
  RemoteCache cache = load_remote_cache(cache_dir, cache_file);
  ProjectIds ids;
  bool cache_used = false;
  // installed is set once any file matched, even if none of the files parses into mods.
  ModInstalledInfo info{.installed = true, .mods = {}};
  for (const auto& [digest, path] : matched) {
    auto mods = parse_mod_file(path);
    if (!mods) {
      // A file that is no mod is passed over silently, while other parse errors are logged.
      // Neither counts as using the cache.
      if (mods.error().kind != ContentError::Kind::NotAModFile) {
        log::warn(log_targets::kInstalledMods, "Failed to parse mod {}: {}", path.string(),
                  mods.error().display());
      }
      continue;
    }
    cache_used = true;
    std::optional<RemoteCacheEntry> entry;
    auto cached = cache.find(digest);
    if (cached != cache.end() && is_fresh(cached->second, access.clock())) {
      entry = cached->second.entry;
      ids[digest] = entry->project_id;
    } else {
      // The lookup takes the loaded cache and may change it; the save below writes it back.
      auto looked_up = on_modrinth ? lookup_mods_on_modrinth(access, {digest}, cache)
                                   : lookup_mods_on_curseforge(access, {digest}, matched, cache);
      if (auto found = looked_up.found.find(digest); found != looked_up.found.end()) {
        entry = found->second;
      }
      for (auto& [asked, id] : looked_up.ids) ids.insert_or_assign(asked, std::move(id));
    }
    if (entry) {
      for (auto& mod : *mods) apply_remote_entry(mod, *entry);
    }
    std::ranges::move(*mods, std::back_inserter(info.mods));
  }
  if (cache_used) save_remote_cache(cache_dir, cache_file, cache);
  // Ids go only to the platform's side; the other side gets an empty map.
  save_identity_cache(cache_dir, on_modrinth ? ids : ProjectIds{},
                      on_modrinth ? ProjectIds{} : ids);
  return info;
}

}  // namespace brask::content
