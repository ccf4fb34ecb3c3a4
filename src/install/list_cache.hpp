#pragma once

// The version lists that change rarely (the game's manifest, the Forge and NeoForge lists) are
// kept in memory for 1,800 seconds, so that the interface can ask again without a new download.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "shared/calendar.hpp"

namespace brask::install {

// The time in whole seconds since the Unix epoch; nullopt when the clock stands before it.
using UnixClock = std::function<std::optional<std::uint64_t>()>;
using shared::system_unix_seconds;

// The answer of a cached list command whose clock stands before the Unix epoch.
inline constexpr std::string_view kIncorrectSystemTime = "Incorrect System Time";

// One list with the time it was fetched. Served while at most `kMaxAge` seconds old; a time
// after `now` (the clock was set back) counts as too old. Serving never renews the time, a
// failed fetch leaves the slot as it was, and the lock is never held across a request.
template <class T>
class ListCache {
 public:
  static constexpr std::uint64_t kMaxAge = 1800;

  std::optional<T> fresh(std::uint64_t now) const {
    std::lock_guard lock(mutex_);
    if (!slot_ || now - slot_->first > kMaxAge) return std::nullopt;
    return slot_->second;
  }

  void store(std::uint64_t fetched_at, T value) {
    std::lock_guard lock(mutex_);
    slot_.emplace(fetched_at, std::move(value));
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<std::uint64_t, T>> slot_;
};

}  // namespace brask::install
