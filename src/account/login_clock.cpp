/*
 * Builds the system LoginClock: whole seconds since the Unix epoch, the steady clock, and a wait
 * that a stop request cuts short.
 */
#include "account/login_clock.hpp"

#include <condition_variable>
#include <mutex>

namespace brask::account {
namespace {

std::optional<std::uint64_t> system_unix_seconds() {
  auto since = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // A clock set before 1970 gives a negative count, which would wrap if cast to unsigned.
  if (since < 0) return std::nullopt;
  return static_cast<std::uint64_t>(since);
}

// The mutex and the condition variable are local and nothing notifies them. Only the stop token
// ends the wait early. The predicate's result is negated, so the function answers false on a stop
// and true after the full duration.
bool sleep_unless_stopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Wakes at once when the stop is requested, whether before or during the wait.
  return !wake.wait_for(lock, stop, duration, [&] { return stop.stop_requested(); });
}

}  // namespace

LoginClock LoginClock::system() {
  return {system_unix_seconds, [] { return std::chrono::steady_clock::now(); },
          sleep_unless_stopped};
}

}  // namespace brask::account
