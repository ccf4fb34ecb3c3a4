/*
 * Holds the process-wide proxy choice behind a mutex: the first set wins and later sets change
 * nothing.
 */
#include "shared/proxy_flag.hpp"

namespace brask::shared {

ProxyFlag& ProxyFlag::global() {
  static ProxyFlag flag;
  return flag;
}

void ProxyFlag::set_if_unset(bool use_system_proxy) {
  std::lock_guard lock(mutex_);
  if (!value_) value_ = use_system_proxy;
}

std::optional<bool> ProxyFlag::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

}  // namespace brask::shared
