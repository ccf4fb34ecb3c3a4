#include "shared/retry.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace brask::shared {

bool pause_until_unless_stopped(std::chrono::steady_clock::time_point due,
                                const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Wakes at once when the stop is requested, whether before or during the wait.
  wake.wait_until(lock, stop, due, [] { return false; });
  return !stop.stop_requested();
}

std::optional<std::chrono::milliseconds> milliseconds_from_environment(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return std::nullopt;
  long long ms = 0;
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, ms);
  if (ec != std::errc() || at != end || ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

bool pause_unless_stopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
  return pause_until_unless_stopped(std::chrono::steady_clock::now() + pause, stop);
}

std::optional<std::chrono::seconds> retry_after_seconds(long long seconds) {
  if (seconds <= 0) return std::nullopt;
  return std::min(std::chrono::seconds(seconds), kLongestRetryAfter);
}

std::optional<std::chrono::seconds> parse_retry_after(std::string_view header) {
  while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) {
    header.remove_prefix(1);
  }
  while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
    header.remove_suffix(1);
  if (header.empty()) return std::nullopt;
  long long seconds = 0;
  for (char c : header) {
    if (c < '0' || c > '9') return std::nullopt;
    // Saturates: past the longest wait taken, more digits change nothing.
    if (seconds <= kLongestRetryAfter.count()) seconds = seconds * 10 + (c - '0');
  }
  return retry_after_seconds(seconds);
}

std::chrono::milliseconds RetryPolicy::pause_after(
    int failed, std::optional<std::chrono::seconds> retry_after) const {
  std::chrono::milliseconds pause = first_pause * (1 << std::clamp(failed - 1, 0, 16));
  if (retry_after) {
    // Compared in the policy's own unit once held to the longest wait taken, so that no value
    // a server sends can overflow the conversion.
    auto asked = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min(*retry_after, kLongestRetryAfter));
    pause = std::max(pause, asked);
  }
  return std::min(pause, longest_pause);
}

}  // namespace brask::shared
