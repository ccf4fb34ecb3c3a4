/*
 * Measures transfer speed over a sliding window of recent periods. Bytes accumulate in `counter_`;
 * each `sample` closes a period, drops the oldest once there are more than `kWindow`, moves the
 * window's start to that period's end and stores the rate in the shared speed cell. `rate` also
 * counts the bytes of the still-open period.
 */
#include "download/speed_meter.hpp"

#include <algorithm>

namespace brask::download {

SpeedMeter::SpeedMeter(std::atomic<std::uint64_t>& speed, Clock clock)
    : speed_(speed),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {
  window_start_ = clock_();
}

void SpeedMeter::sample() {
  std::lock_guard lock(mutex_);
  TimePoint now = clock_();
  std::uint64_t bytes = counter_.exchange(0);
  periods_.push_back({now, bytes});
  kept_bytes_ += bytes;
  if (periods_.size() > kWindow) {
    window_start_ = periods_.front().end;
    kept_bytes_ -= periods_.front().bytes;
    periods_.pop_front();
  }
  // The open bytes are 0 because the counter was just emptied into the new period.
  speed_.store(rate_locked(now, 0));
}

std::uint64_t SpeedMeter::rate() const {
  std::lock_guard lock(mutex_);
  return rate_locked(clock_(), counter_.load());
}

std::uint64_t SpeedMeter::rate_locked(TimePoint now, std::uint64_t open_bytes) const {
  using std::chrono::microseconds;
  // A window shorter than a millisecond would make the first bytes look infinitely fast.
  auto elapsed = std::max<std::int64_t>(
      std::chrono::duration_cast<microseconds>(now - window_start_).count(), 1000);
  long double bytes = static_cast<long double>(kept_bytes_ + open_bytes);
  // This is the rate in bytes per second; for example, 250000 bytes over 500000 µs gives 500000.
  // If 5000 bytes arrive in 0.5 ms, the floor makes elapsed 1000 µs, giving 5000000.
  return static_cast<std::uint64_t>(bytes * 1'000'000.0L / static_cast<long double>(elapsed));
}

}  // namespace brask::download
