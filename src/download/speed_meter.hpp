#pragma once

// The speed of a download job: bytes per second over a window of the last 20 periods of 2
// seconds. A thread of the download call (`shell::PeriodicThread`, first tick at once) closes a
// period every 2 seconds and publishes the speed into the job's `speed` cell; the speed limit asks
// the meter directly, so that it also counts the bytes of the period still open and holds back from
// the first piece on.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace brask::download {

class SpeedMeter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  static constexpr std::chrono::seconds kPeriod{2};
  static constexpr std::size_t kWindow = 20;

  // `speed` receives the published value; `clock` is the steady clock unless a test sets one.
  explicit SpeedMeter(std::atomic<std::uint64_t>& speed, Clock clock = {});

  // Bytes written since the last period was closed.
  void add(std::uint64_t bytes) { counter_.fetch_add(bytes); }
  // Closes the open period, keeps at most `kWindow` of them and publishes the speed.
  void sample();
  // Bytes per second over the kept periods and the open one.
  std::uint64_t rate() const;

 private:
  struct Period {
    TimePoint end;
    std::uint64_t bytes = 0;
  };
  std::uint64_t rate_locked(TimePoint now, std::uint64_t open_bytes) const;

  std::atomic<std::uint64_t>& speed_;
  Clock clock_;
  std::atomic<std::uint64_t> counter_{0};
  mutable std::mutex mutex_;
  std::deque<Period> periods_;
  std::uint64_t kept_bytes_ = 0;
  TimePoint window_start_;
};

}  // namespace brask::download
