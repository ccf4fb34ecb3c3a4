#include "content/mod_caches.hpp"

#include <fmt/format.h>

#include <functional>

#include "content/log_targets.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::content {
namespace {

template <class Store>
struct StoreRead {
  Store store;
  // Present but not a store of this kind: moved aside before the next write.
  bool damaged = false;
};

// Orders the writers of the mod caches in this process; each file's lock beside it orders them
// among processes.
shared::StoreMutex& mod_cache_mutex() {
  static shared::StoreMutex mutex;
  return mutex;
}

template <class Store>
StoreRead<Store> mod_cache_in(const shared::StoreContent& found) {
  if (!found.text) {
    bool damaged =
        found.error == std::errc::file_too_large || found.error == std::errc::invalid_argument;
    return {{}, damaged};
  }
  auto store = shared::read_json_text<Store>(*found.text);
  if (!store) return {{}, true};
  return {std::move(*store), false};
}

template <class Store>
StoreRead<Store> read_mod_cache(const std::filesystem::path& file) {
  return mod_cache_in<Store>(shared::read_store(file, kModCacheFileCap));
}

// What a failed write logs: the whole text when the store cannot be written as JSON, and the text
// that goes before the I/O error when it cannot be saved.
struct WriteFailure {
  std::string serialize;
  std::string save;
};

// Re-reads the store under the lock, lets `merge` change it and writes it back whole.
template <class Store>
void rewrite_store(const std::filesystem::path& cache_dir, std::string_view file_name,
                   const std::function<void(Store&)>& merge, const WriteFailure& failure) {
  auto file = cache_dir / file_name;
  auto changed =
      shared::change_store({file, mod_cache_mutex(), kModCacheFileCap},
                           [&](const shared::StoreContent& found) -> shared::StoreChange {
                             auto current = mod_cache_in<Store>(found);
                             merge(current.store);
                             try {
                               return {shared::to_json(current.store).dump(), current.damaged};
                             } catch (const Json::exception&) {
                               log::warn(log_targets::kInstalledMods, "{}", failure.serialize);
                               return {};
                             }
                           });
  if (!changed) {
    log::warn(log_targets::kInstalledMods, "{}{}", failure.save, changed.error().message);
  } else if (changed->set_aside) {
    log::warn(log_targets::kInstalledMods, "Kept the damaged mod cache {} as {}", file.string(),
              changed->set_aside->string());
  }
}

}  // namespace

LocalCache load_local_cache(const std::filesystem::path& cache_dir) {
  return read_mod_cache<LocalCache>(cache_dir / kLocalCacheFile).store;
}

RemoteCache load_remote_cache(const std::filesystem::path& cache_dir, std::string_view file_name) {
  return read_mod_cache<RemoteCache>(cache_dir / file_name).store;
}

IdentityCache load_identity_cache(const std::filesystem::path& cache_dir) {
  return read_mod_cache<IdentityCache>(cache_dir / kIdentityCacheFile).store;
}

void save_local_cache(const std::filesystem::path& cache_dir, const LocalCache& added) {
  if (added.empty()) return;
  rewrite_store<LocalCache>(
      cache_dir, kLocalCacheFile,
      [&](LocalCache& store) {
        for (const auto& [digest, entry] : added) store.try_emplace(digest, entry);
      },
      {"Failed to serialize local mod cache", "Failed to save local mod cache: "});
}

void save_remote_cache(const std::filesystem::path& cache_dir, std::string_view file_name,
                       const RemoteCache& cache) {
  if (cache.empty()) return;
  rewrite_store<RemoteCache>(cache_dir, file_name,
                             [&](RemoteCache& store) {
                               // The newer answer stays: an entry this process loaded long ago must
                               // not replace one that another listing has since fetched again.
                               for (const auto& [digest, cached] : cache) {
                                 auto [stored, added] = store.try_emplace(digest, cached);
                                 if (!added && stored->second.ts <= cached.ts)
                                   stored->second = cached;
                               }
                             },
                             {fmt::format("Failed to serialize mod cache {}", file_name),
                              fmt::format("Failed to save mod cache {}: ", file_name)});
}

void save_identity_cache(const std::filesystem::path& cache_dir, const ProjectIds& modrinth,
                         const ProjectIds& curseforge) {
  if (modrinth.empty() && curseforge.empty()) return;
  rewrite_store<IdentityCache>(
      cache_dir, kIdentityCacheFile,
      [&](IdentityCache& store) {
        for (const auto& [digest, id] : modrinth) store[digest].modrinth = id;
        for (const auto& [digest, id] : curseforge) store[digest].curseforge = id;
      },
      {"Failed to serialize identity cache", "Failed to save identity cache: "});
}

}  // namespace brask::content
