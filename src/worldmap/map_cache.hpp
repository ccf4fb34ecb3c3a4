#pragma once

// The worlds prepared for drawing, at most eight, shared by every tile request of the process.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "worldmap/world.hpp"

namespace brask::worldmap {

inline constexpr std::size_t kMapCacheWorlds = 8;

struct WorldKey {
  std::string instance_id;
  std::string folder_name;
  std::string dimension;

  auto operator<=>(const WorldKey&) const = default;
};

class MapCache {
 public:
  // The entry of `key`, prepared from `world_folder` when it is not held. When eight are held,
  // the first in the map's order leaves to make room. The lock is held while an entry is built,
  // so one world is never prepared twice at once; a failure caches nothing.
  std::expected<std::shared_ptr<WorldEntry>, WorldMapError> entry(
      const WorldKey& key, const std::filesystem::path& world_folder);

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<WorldKey, std::shared_ptr<WorldEntry>> entries_;
};

}  // namespace brask::worldmap
