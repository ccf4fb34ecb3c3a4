#pragma once

// The clocks of the Microsoft sign-in: the wall clock for token expiry, a monotonic clock and
// waits for the device-code polling. Tests put a clock of their own in their place.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace brask::account {

struct LoginClock {
  // Whole seconds since the Unix epoch; nullopt while the clock stands before it.
  std::function<std::optional<std::uint64_t>()> unix_seconds;
  // A reading that never goes back, for deadlines.
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  // Waits `duration` unless `stop` is raised first; false when it was.
  std::function<bool(std::chrono::milliseconds duration, const std::stop_token& stop)> sleep;

  // The system's clocks and a wait that ends at once on a stop.
  static LoginClock system();
};

// The text of the error a clock before 1970 gives.
inline constexpr const char* kIncorrectSystemTime = "Incorrect System Time";

// a + b, or the largest value where that overflows.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace brask::account
