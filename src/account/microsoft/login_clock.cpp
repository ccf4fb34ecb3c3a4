#include "account/microsoft/login_clock.hpp"

#include <condition_variable>
#include <mutex>

#include "shared/calendar.hpp"

namespace brask::account {
namespace {

bool sleep_unless_stopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Wakes at once when the stop is requested, whether before or during the wait.
  return !wake.wait_for(lock, stop, duration, [&] { return stop.stop_requested(); });
}

}  // namespace

LoginClock LoginClock::system() {
  return {shared::system_unix_seconds, [] { return std::chrono::steady_clock::now(); },
          sleep_unless_stopped};
}

}  // namespace brask::account
