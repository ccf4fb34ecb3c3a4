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

namespace {

// The files of the mods folder the page can name: a path that is no text cannot reach it, so
// such a file is left out alone, instead of failing the listing of every other mod.
std::vector<std::filesystem::path> listable_mod_files(const std::filesystem::path& mods_dir) {
  auto paths = collect_regular_files(mods_dir);
  std::erase_if(paths, [](const std::filesystem::path& path) {
    if (shared::is_valid_utf8(path.native())) return false;
    log::warn(log_targets::kInstalledMods, "Skipped the mod file {}: its name is not valid UTF-8",
              shared::utf8_lossy(path.native()));
    return true;
  });
  return paths;
}

bool create_cache_folder(const std::filesystem::path& cache_dir) {
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) {
    log::warn(log_targets::kInstalledMods, "Failed to create mod cache directory: {}",
              shared::os_error_text(ec));
    return false;
  }
  return true;
}

// The files of the listing with their digests, in the same order.
struct HashedFiles {
  std::vector<std::filesystem::path> paths;
  std::vector<std::expected<std::string, std::error_code>> digests;
};

// The inspections of the contents the local cache does not know: each content once, from its
// first file.
struct Inspections {
  std::map<std::string, size_t> by_digest;  // digest -> index into `results`
  std::vector<ModReadResult> results;
};

Inspections inspect_new_contents(const HashedFiles& hashed, const LocalCache& local) {
  const auto& digests = hashed.digests;
  Inspections inspections;
  std::vector<size_t> to_parse;
  for (size_t i = 0; i < digests.size(); ++i) {
    if (!digests[i] || local.contains(*digests[i])) continue;
    if (inspections.by_digest.try_emplace(*digests[i], to_parse.size()).second) {
      to_parse.push_back(i);
    }
  }
  inspections.results.assign(to_parse.size(), std::unexpected(ContentError::not_a_mod_file()));
  for_each_index(to_parse.size(), [&](size_t k) {
    inspections.results[k] = parse_mod_file(hashed.paths[to_parse[k]]);
  });
  return inspections;
}

// The mods of the listing's files, the contents new to the local cache, and the file named for
// each digest.
struct ListedFiles {
  std::vector<ModFileRecord> files;
  LocalCache added;
  DigestPaths digest_paths;
};

// The records of one content: from the local cache, from a file listed before, or from its
// inspection; none when it is no mod.
std::vector<ResolvedMod> records_of_content(const std::filesystem::path& path,
                                            const std::string& digest, const LocalCache& local,
                                            const Inspections& inspections, ListedFiles& listed) {
  if (auto cached = local.find(digest); cached != local.end()) return cached->second.mods;
  if (auto earlier = listed.added.find(digest); earlier != listed.added.end()) {
    return earlier->second.mods;
  }
  const auto& result = inspections.results[inspections.by_digest.at(digest)];
  std::vector<ResolvedMod> mods;
  if (result) {
    mods = *result;
  } else if (result.error().kind == ContentError::Kind::NotAModFile) {
    return {};
  } else {
    log::warn(log_targets::kInstalledMods, "Failed to parse mod {}: {}", path.string(),
              result.error().display());
    mods = {fallback_record(path)};
  }
  if (!mods.empty()) listed.added.emplace(digest, LocalCacheEntry{mods});
  return mods;
}

ListedFiles list_file_records(const HashedFiles& hashed, const LocalCache& local,
                              const Inspections& inspections) {
  ListedFiles listed;
  for (size_t i = 0; i < hashed.paths.size(); ++i) {
    const auto& path = hashed.paths[i];
    const auto& digest = hashed.digests[i];
    if (!digest) {
      log::warn(log_targets::kInstalledMods, "Failed to hash {}: {}", path.string(),
                shared::os_error_text(digest.error()));
      continue;
    }
    auto mods = records_of_content(path, *digest, local, inspections, listed);
    if (mods.empty()) continue;
    bool disabled = is_disabled_mod_file_name(path);
    for (auto& mod : mods) {
      mod.disabled = disabled;
      mod.path = path;
    }
    listed.digest_paths.insert_or_assign(*digest, path);
    listed.files.push_back({*digest, path, std::move(mods)});
  }
  return listed;
}

// Every file's records in order, with what the catalogues say about the file copied in.
std::vector<ResolvedMod> with_catalogue_data(std::vector<ModFileRecord> files,
                                             const RemoteEntries& remote) {
  std::vector<ResolvedMod> out;
  for (auto& file : files) {
    if (auto entry = remote.find(file.digest); entry != remote.end()) {
      for (auto& mod : file.mods) apply_remote_entry(mod, entry->second);
    }
    for (auto& mod : file.mods) out.push_back(std::move(mod));
  }
  return out;
}

}  // namespace

std::vector<ResolvedMod> resolve_instance_mods(const std::filesystem::path& mods_dir,
                                               const std::filesystem::path& cache_dir,
                                               const CatalogueAccess& access) {
  HashedFiles hashed{.paths = listable_mod_files(mods_dir), .digests = {}};
  if (!create_cache_folder(cache_dir)) return {};
  LocalCache local = load_local_cache(cache_dir);
  std::uint64_t now = access.clock();
  hashed.digests = hash_files(hashed.paths);
  auto inspections = inspect_new_contents(hashed, local);
  auto listed = list_file_records(hashed, local, inspections);
  save_local_cache(cache_dir, listed.added);
  auto remote = identify_installed_mods(listed.files, listed.digest_paths, now, cache_dir, access);
  return with_catalogue_data(std::move(listed.files), remote);
}

}  // namespace brask::content
