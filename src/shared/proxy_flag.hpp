#pragma once

#include <mutex>
#include <optional>

namespace brask::shared {

// The process-wide proxy choice: unset at start, set at most once by the first settings load
// that answers with a record, read once by the HTTP client when it is built. A change of the
// setting therefore applies at the next start.
class ProxyFlag {
 public:
  static ProxyFlag& global();
  // Sets the flag unless it is set already; a second set is silently ignored.
  void set_if_unset(bool use_system_proxy);
  std::optional<bool> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<bool> value_;
};

}  // namespace brask::shared
