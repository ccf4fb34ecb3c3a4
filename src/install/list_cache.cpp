/*
 * Reads the system clock in whole seconds since the Unix epoch, giving nullopt when that count is
 * negative.
 */
#include "install/list_cache.hpp"

#include <chrono>

namespace brask::install {

std::optional<std::uint64_t> system_unix_seconds() {
  auto since = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  if (since < 0) return std::nullopt;
  return static_cast<std::uint64_t>(since);
}

}  // namespace brask::install
