/*
 * Caches decoded chunk surfaces under one mutex, with 1024 slots per region and a list ordering
 * regions by last use. get_chunk checks the cache, loads outside the lock, then inserts. Eviction
 * drops whole regions from the least recently used end until the chunk count fits the limit.
 */
#include "worldmap/region_cache.hpp"

#include "worldmap/region.hpp"

namespace brask::worldmap {

// splice relinks the node without invalidating the iterator the slot keeps.
void RegionCache::touch(Slot& slot) { recency_.splice(recency_.end(), recency_, slot.recency); }

void RegionCache::evict_over_limit() {
  while (loaded_ > limit_ && !recency_.empty()) {
    RegionKey oldest = recency_.front();
    recency_.pop_front();
    auto found = slots_.find(oldest);
    if (found == slots_.end()) continue;
    // min keeps the count from wrapping below zero.
    loaded_ -= std::min(loaded_, found->second->loaded);
    slots_.erase(found);
  }
}

ChunkRef RegionCache::get_chunk(std::int32_t cx, std::int32_t cz, const Loader& load) {
  const RegionKey key{region_of(cx), region_of(cz)};
  const auto index = static_cast<std::size_t>(region_slot_of(cx, cz));
  {
    std::lock_guard lock(mutex_);
    if (auto found = slots_.find(key); found != slots_.end()) {
      // A hit on the region refreshes its recency even when this chunk is not held yet.
      touch(*found->second);
      if (ChunkRef chunk = found->second->chunks[index]) return chunk;
    }
  }
  ChunkRef chunk = load(cx, cz);
  if (!chunk) return nullptr;

  std::lock_guard lock(mutex_);
  auto found = slots_.find(key);
  if (found == slots_.end()) {
    recency_.push_back(key);
    auto slot = std::make_unique<Slot>();
    slot->recency = std::prev(recency_.end());
    found = slots_.emplace(key, std::move(slot)).first;
  } else {
    touch(*found->second);
  }
  Slot& slot = *found->second;
  // Another tile may have loaded the same chunk meanwhile; the first one stays.
  if (slot.chunks[index]) return slot.chunks[index];
  slot.chunks[index] = chunk;
  ++slot.loaded;
  ++loaded_;
  evict_over_limit();
  return chunk;
}

std::size_t RegionCache::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

bool RegionCache::holds_region(std::int32_t rx, std::int32_t rz) const {
  std::lock_guard lock(mutex_);
  return slots_.contains({rx, rz});
}

}  // namespace brask::worldmap
