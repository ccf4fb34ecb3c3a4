#pragma once

// The chunks of one world that the map has already decoded, kept by region with the least
// recently used region leaving first once more than `limit` chunks are held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "worldmap/surface.hpp"

namespace brask::worldmap {

inline constexpr std::size_t kRegionCacheChunkLimit = 2048;

using ChunkRef = std::shared_ptr<const ChunkSurface>;

class RegionCache {
 public:
  // Decodes chunk (cx, cz); null when it is absent or unreadable.
  using Loader = std::function<ChunkRef(std::int32_t cx, std::int32_t cz)>;

  explicit RegionCache(std::size_t limit = kRegionCacheChunkLimit) : limit_(limit) {}

  // The chunk at (cx, cz), loaded through `load` when it is not held yet. A chunk that could
  // not be loaded is not remembered: the next request tries again. The lock is not held while
  // the chunk is read and decoded, so tiles of one world load their chunks side by side.
  ChunkRef get_chunk(std::int32_t cx, std::int32_t cz, const Loader& load);

  // What the cache holds, for tests and benchmarks.
  std::size_t loaded() const;
  bool holds_region(std::int32_t rx, std::int32_t rz) const;

 private:
  using RegionKey = std::pair<std::int32_t, std::int32_t>;
  struct Slot {
    std::array<ChunkRef, 1024> chunks;
    std::size_t loaded = 0;
    std::list<RegionKey>::iterator recency;
  };

  // Moves the region to the most recently used end; the lock is held.
  void touch(Slot& slot);
  void evict_over_limit();

  mutable std::mutex mutex_;
  // Regions with at least one chunk; a region whose chunks are all missing costs nothing.
  std::map<RegionKey, std::unique_ptr<Slot>> slots_;
  std::list<RegionKey> recency_;  // front: least recently used
  std::size_t loaded_ = 0;
  std::size_t limit_;
};

}  // namespace brask::worldmap
