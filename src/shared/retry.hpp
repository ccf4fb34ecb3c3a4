#pragma once

// How a request that failed for a passing reason is asked again, and the one wait every retry
// and every polling loop uses: it ends at once when the stop is requested.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string_view>

namespace brask::shared {

// Waits `pause`, or less when `stop` is requested; false when it was (before or during the
// wait).
bool pause_unless_stopped(std::chrono::milliseconds pause, const std::stop_token& stop);

// Waits until `due`, or less when `stop` is requested; false when it was.
bool pause_until_unless_stopped(std::chrono::steady_clock::time_point due,
                                const std::stop_token& stop);

// The longest `Retry-After` taken from a server: a larger value (up to the largest a header can
// carry) is read as this, so that no sum or conversion of it can overflow. Every pause is held
// to its policy's `longest_pause` besides.
inline constexpr std::chrono::seconds kLongestRetryAfter{86'400};

// A `Retry-After` in seconds as the transfer reported it: none when it is not positive, at most
// `kLongestRetryAfter`.
std::optional<std::chrono::seconds> retry_after_seconds(long long seconds);

// A `Retry-After` header's value: delta-seconds (any number of digits, held to
// `kLongestRetryAfter`); none for an HTTP date or anything else.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view header);

// A wait a test gives the program through the environment variable `name`: a positive whole
// number of milliseconds; none when it is unset or holds anything else.
std::optional<std::chrono::milliseconds> milliseconds_from_environment(const char* name);

// How the attempts at one request are spaced, so that a server that is briefly down or busy is
// asked again once it may answer: after the n-th failed attempt the next waits `first_pause`
// times 2^(n-1), or as long as the server's `Retry-After` asks when that is longer, but never
// more than `longest_pause`. A stop ends a pause at once.
struct RetryPolicy {
  int attempts = 5;
  std::chrono::milliseconds first_pause{100};
  std::chrono::milliseconds longest_pause{10'000};

  // How long the attempt after the `failed`-th one waits.
  std::chrono::milliseconds pause_after(
      int failed, std::optional<std::chrono::seconds> retry_after = std::nullopt) const;
};

}  // namespace brask::shared
