#include "download/speed_meter.hpp"

#include <gtest/gtest.h>

namespace brask::download {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
  std::shared_ptr<SpeedMeter::TimePoint> now = std::make_shared<SpeedMeter::TimePoint>();
  SpeedMeter::Clock clock() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::milliseconds d) const { *now += d; }
};

TEST(SpeedMeter, PublishesBytesPerSecondOverTheWindow) {
  FakeClock time;
  std::atomic<std::uint64_t> speed{123};
  SpeedMeter meter(speed, time.clock());
  meter.sample();  // the first sample comes at once and clears what was shown before
  EXPECT_EQ(speed, 0u);

  meter.add(4'000'000);
  time.advance(2s);
  EXPECT_EQ(meter.rate(), 2'000'000u) << "the open period counts for the limit";
  EXPECT_EQ(speed, 0u) << "published only when a period closes";
  meter.sample();
  EXPECT_EQ(speed, 2'000'000u);

  // Nineteen quiet periods keep those bytes in the window; the twentieth pushes them out.
  for (int i = 0; i < 19; ++i) {
    time.advance(2s);
    meter.sample();
  }
  EXPECT_EQ(speed, 4'000'000u / 40);
  time.advance(2s);
  meter.sample();
  EXPECT_EQ(speed, 0u);

  meter.add(1000);
  time.advance(500ms);
  EXPECT_EQ(meter.rate(), 1000u * 1000 / 40'500);
}

}  // namespace
}  // namespace brask::download
