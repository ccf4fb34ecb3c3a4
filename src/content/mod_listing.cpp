#include "content/mod_listing.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <functional>
#include <map>
#include <optional>

#include "content/folder_entries.hpp"
#include "content/identify.hpp"
#include "content/log_targets.hpp"
#include "content/mod_caches.hpp"
#include "content/mod_metadata/mod_file.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

// Runs `work(i)` for every index side by side, one index per piece of work: mod files differ in
// size by orders of magnitude.
void for_each_index(size_t count, const std::function<void(size_t)>& work) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1),
                    [&](const tbb::blocked_range<size_t>& range) {
                      for (size_t i = range.begin(); i != range.end(); ++i) work(i);
                    });
}

// The record listed for a file whose metadata cannot be read: its file name, nothing else known.
ResolvedMod fallback_record(const std::filesystem::path& path) {
  ResolvedMod mod;
  mod.path = path;
  mod.name = shared::utf8_lossy(path.filename().native());
  mod.loader = ModFileLoader::Unknown;
  return mod;
}

}  // namespace

std::vector<std::filesystem::path> collect_regular_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  auto entries = folder_entries(folder);
  if (!entries) return files;
  for (const auto& entry : *entries) {
    std::error_code kind;
    if (entry.is_regular_file(kind) && !kind) files.push_back(entry.path());
  }
  return files;
}

std::vector<std::expected<std::string, std::error_code>> hash_files(
    const std::vector<std::filesystem::path>& files) {
  std::vector<std::expected<std::string, std::error_code>> digests(
      files.size(), std::unexpected(std::error_code()));
  for_each_index(files.size(), [&](size_t i) { digests[i] = hash_file_sha512(files[i]); });
  return digests;
}

std::vector<ResolvedMod> resolve_instance_mods(const std::filesystem::path& mods_dir,
                                               const std::filesystem::path& cache_dir,
                                               const CatalogueAccess& access) {
  auto paths = collect_regular_files(mods_dir);
  // The page knows a mod by its path, and a path that is no text cannot reach it: such a file is
  // left out alone, instead of failing the listing of every other mod.
  std::erase_if(paths, [](const std::filesystem::path& path) {
    if (shared::is_valid_utf8(path.native())) return false;
    log::warn(log_targets::kInstalledMods, "Skipped the mod file {}: its name is not valid UTF-8",
              shared::utf8_lossy(path.native()));
    return true;
  });
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) {
    log::warn(log_targets::kInstalledMods, "Failed to create mod cache directory: {}",
              shared::os_error_text(ec));
    return {};
  }
  LocalCache local = load_local_cache(cache_dir);
  std::uint64_t now = access.clock();

  auto digests = hash_files(paths);

  // Each content the cache does not know is inspected once, from its first file.
  std::map<std::string, size_t> first_file;
  std::vector<size_t> to_parse;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!digests[i] || local.contains(*digests[i])) continue;
    if (first_file.try_emplace(*digests[i], to_parse.size()).second) to_parse.push_back(i);
  }
  std::vector<ModReadResult> parsed(to_parse.size(),
                                    std::unexpected(ContentError::not_a_mod_file()));
  for_each_index(to_parse.size(),
                 [&](size_t k) { parsed[k] = parse_mod_file(paths[to_parse[k]]); });

  LocalCache added;
  std::vector<ModFileRecord> files;
  DigestPaths digest_paths;
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto& path = paths[i];
    if (!digests[i]) {
      log::warn(log_targets::kInstalledMods, "Failed to hash {}: {}", path.string(),
                shared::os_error_text(digests[i].error()));
      continue;
    }
    const std::string& digest = *digests[i];
    std::vector<ResolvedMod> mods;
    if (auto cached = local.find(digest); cached != local.end()) {
      mods = cached->second.mods;
    } else if (auto listed = added.find(digest); listed != added.end()) {
      mods = listed->second.mods;
    } else {
      const auto& result = parsed[first_file.at(digest)];
      if (result) {
        mods = *result;
      } else if (result.error().kind == ContentError::Kind::NotAModFile) {
        continue;
      } else {
        log::warn(log_targets::kInstalledMods, "Failed to parse mod {}: {}", path.string(),
                  result.error().display());
        mods = {fallback_record(path)};
      }
      if (mods.empty()) continue;
      added.emplace(digest, LocalCacheEntry{mods});
    }
    if (mods.empty()) continue;
    bool disabled = is_disabled_mod_file_name(path);
    for (auto& mod : mods) {
      mod.disabled = disabled;
      mod.path = path;
    }
    digest_paths.insert_or_assign(digest, path);
    files.push_back({digest, path, std::move(mods)});
  }
  save_local_cache(cache_dir, added);

  auto remote = identify_installed_mods(files, digest_paths, now, cache_dir, access);
  std::vector<ResolvedMod> out;
  for (auto& file : files) {
    if (auto entry = remote.find(file.digest); entry != remote.end()) {
      for (auto& mod : file.mods) apply_remote_entry(mod, entry->second);
    }
    for (auto& mod : file.mods) out.push_back(std::move(mod));
  }
  return out;
}

}  // namespace brask::content
