/*
 * Caches prepared world entries under one mutex, keyed by instance, folder and dimension; `entry`
 * returns the held entry or opens and stores a new one.
 */
#include "worldmap/map_cache.hpp"

namespace brask::worldmap {

std::expected<std::shared_ptr<WorldEntry>, WorldMapError> MapCache::entry(
    const WorldKey& key, const std::filesystem::path& world_folder) {
  std::lock_guard lock(mutex_);
  if (auto found = entries_.find(key); found != entries_.end()) return found->second;
  // Room is made before the build, so a failed build still leaves one entry fewer.
  if (entries_.size() >= kMapCacheWorlds) entries_.erase(entries_.begin());
  auto built = open_world_entry(world_folder, key.dimension);
  if (!built) return std::unexpected(built.error());
  entries_.emplace(key, *built);
  return *built;
}

std::size_t MapCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace brask::worldmap
