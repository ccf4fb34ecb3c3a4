#include "shared/bounded_parallel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace brask::shared {
namespace {

TEST(MapAsCompleted, KeepsToTheLimitAndAnswersInTheOrderOfFinishing) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  // Item 0 is slow, so every other item finishes before it.
  auto results = map_as_completed(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}, 3, [&](int i) {
    int now = ++running;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 300 : 20));
    --running;
    return std::to_string(i);
  });
  ASSERT_EQ(results.size(), 8u);
  EXPECT_EQ(results.back(), "0");
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 2);

  EXPECT_TRUE(map_as_completed(std::vector<int>{}, 4, [](int i) { return i; }).empty());
  // A limit of 0 still makes progress, one at a time.
  EXPECT_EQ(map_as_completed(std::vector<int>{1, 2}, 0, [](int i) { return i; }),
            (std::vector<int>{1, 2}));
}

TEST(MapAsCompleted, AnExceptionOfAStepReachesTheCaller) {
  auto run = [] {
    return map_as_completed(std::vector<int>{1, 2, 3, 4}, 2, [](int i) {
      if (i == 2) throw std::runtime_error("step 2");
      return i;
    });
  };
  EXPECT_THROW(run(), std::runtime_error);
}

}  // namespace
}  // namespace brask::shared
