/*
 * Tests the retry helpers: a wait read from the environment, Retry-After values held to
 * kLongestRetryAfter, the spacing a default RetryPolicy gives, and a pause cut short by a stop.
 */
#include "shared/retry.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <thread>

namespace brask::shared {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(Retry, AWaitFromTheEnvironmentIsAPositiveWholeNumberOfMilliseconds) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<milliseconds> expected;
  } cases[] = {{nullptr, std::nullopt}, {"1500", milliseconds(1500)}, {"12abc", std::nullopt},
               {"0", std::nullopt},     {"-5", std::nullopt},         {"", std::nullopt}};
  // setenv and unsetenv are POSIX calls; the variable is unset again after the loop so that no
  // later test sees it set.
  constexpr const char* kName = "BRASK_TEST_RETRY_WAIT_MS";
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv(kName, c.value, 1);
    } else {
      ::unsetenv(kName);
    }
    EXPECT_EQ(milliseconds_from_environment(kName), c.expected) << (c.value ? c.value : "unset");
  }
  ::unsetenv(kName);
}

TEST(Retry, RetryAfterIsHeldToItsBoundWhereverItIsRead) {
  struct Case {
    std::string_view header;
    std::optional<seconds> expected;
  };
  // Both long digit strings exceed long long, but parse_retry_after stops growing the number once
  // it passes 86,400, so both read as the bound.
  const Case cases[] = {
      {"1", seconds(1)},
      {" 30 ", seconds(30)},
      {"3600", seconds(3600)},
      {"9223372036854775807", kLongestRetryAfter},
      {"99999999999999999999999999999", kLongestRetryAfter},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_retry_after(c.header), c.expected) << c.header;
  }
  EXPECT_EQ(retry_after_seconds(LLONG_MAX), kLongestRetryAfter);
  EXPECT_EQ(retry_after_seconds(-1), std::nullopt);
}

TEST(Retry, PausesDoubleTakeTheServersWishAndStayWithinTheLongest) {
  RetryPolicy policy;
  EXPECT_EQ(policy.pause_after(1), milliseconds(100));
  // 100 ms times 2^(3-1) gives 400 ms; at 40 failures the exponent is clamped to 16 (6,553,600
  // ms), which is then held to 10,000 ms.
  EXPECT_EQ(policy.pause_after(3), milliseconds(400));
  EXPECT_EQ(policy.pause_after(40), milliseconds(10'000));
  EXPECT_EQ(policy.pause_after(1, seconds(2)), milliseconds(2'000));
  EXPECT_EQ(policy.pause_after(1, seconds(3600)), milliseconds(10'000));
  // seconds(LLONG_MAX) is held to 86,400 s before it is converted to milliseconds, so the
  // conversion cannot overflow; the result is then held to 10,000 ms.
  EXPECT_EQ(policy.pause_after(1, seconds(LLONG_MAX)), milliseconds(10'000));
}

TEST(Retry, AStopEndsAPauseAtOnce) {
  std::stop_source source;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(milliseconds(50));
    source.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(pause_unless_stopped(seconds(60), source.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(30));
  // The token is already stopped, so the pause returns false at once; a default-constructed token
  // can never be stopped, so its 1 ms pause returns true.
  EXPECT_FALSE(pause_unless_stopped(milliseconds(1), source.get_token()));
  EXPECT_TRUE(pause_unless_stopped(milliseconds(1), std::stop_token{}));
}

}  // namespace
}  // namespace brask::shared
