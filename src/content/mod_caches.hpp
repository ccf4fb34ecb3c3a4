#pragma once

// The four mod caches of the cache folder's "mods" folder, shared by every instance and keyed by
// the SHA-512 digest of a file's content: local.json (the records a file yielded), modrinth.json
// and curseforge.json (what each catalogue said, for a day) and identity.json (which catalogues
// know a file). Each is one compact JSON object, read whole and written whole.
//
// Reading never fails: a missing, unreadable or damaged file counts as empty. Every write happens
// under the mod cache lock, re-reads the file first and merges into it, so concurrent listings do
// not lose each other's entries, also those of another launcher process (`shared::StoreLock`); it
// replaces the file atomically, and a damaged file is moved aside ("<name>.corrupt-<unix seconds>")
// rather than overwritten.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "content/remote_entry.hpp"
#include "content/resolved_mod.hpp"

namespace brask::content {

inline constexpr std::string_view kLocalCacheFile = "local.json";
inline constexpr std::string_view kModrinthCacheFile = "modrinth.json";
inline constexpr std::string_view kCurseforgeCacheFile = "curseforge.json";
inline constexpr std::string_view kIdentityCacheFile = "identity.json";

// local.json keeps every icon a mod file carries, so it may grow far beyond a settings file.
inline constexpr std::size_t kModCacheFileCap = 256 << 20;

using LocalCache = std::map<std::string, LocalCacheEntry>;

LocalCache load_local_cache(const std::filesystem::path& cache_dir);
// `file_name` is kModrinthCacheFile or kCurseforgeCacheFile.
RemoteCache load_remote_cache(const std::filesystem::path& cache_dir, std::string_view file_name);
IdentityCache load_identity_cache(const std::filesystem::path& cache_dir);

// Adds the entries the file does not hold yet; a stored entry is never replaced.
void save_local_cache(const std::filesystem::path& cache_dir, const LocalCache& added);
// Puts every entry of `cache` over the file's, unless the file's entry of that digest is newer (an
// empty cache writes nothing).
void save_remote_cache(const std::filesystem::path& cache_dir, std::string_view file_name,
                       const RemoteCache& cache);
// Sets each digest's member of each catalogue to the given value, absent ones included, so an
// identifier known before is forgotten (nothing is written when both are empty).
void save_identity_cache(const std::filesystem::path& cache_dir, const ProjectIds& modrinth,
                         const ProjectIds& curseforge);

}  // namespace brask::content
