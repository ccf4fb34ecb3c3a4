#include "shared/bounded_parallel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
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

TEST(MapInOrder, KeepsToTheLimitAndAnswersInTheOrderOfTheItems) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  // Item 0 ends last, yet its result comes first.
  auto results = map_in_order(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}, 3, [&](int i) {
    int now = ++running;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 300 : 20));
    --running;
    return std::to_string(i);
  });
  EXPECT_EQ(results, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 2);

  EXPECT_TRUE(map_in_order(std::vector<int>{}, 4, [](int i) { return i; }).empty());
  EXPECT_EQ(map_in_order(std::vector<int>{1, 2}, 0, [](int i) { return i; }),
            (std::vector<int>{1, 2}));
}

TEST(MapInOrder, ErrorsAsValuesStayWithTheirItems) {
  // A result without a default value, and failures that are values: each keeps its place.
  using Outcome = std::expected<std::string, std::string>;
  struct NoDefault {
    explicit NoDefault(Outcome o) : outcome(std::move(o)) {}
    Outcome outcome;
  };
  auto results = map_in_order(std::vector<int>{1, 2, 3, 4, 5}, 2, [](int i) {
    return NoDefault(i % 2 == 0 ? Outcome(std::unexpected("odd one " + std::to_string(i)))
                                : Outcome(std::to_string(i)));
  });
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].outcome, Outcome("1"));
  EXPECT_EQ(results[1].outcome, Outcome(std::unexpected("odd one 2")));
  EXPECT_EQ(results[3].outcome, Outcome(std::unexpected("odd one 4")));
  EXPECT_EQ(results[4].outcome, Outcome("5"));
}

TEST(BoundedParallel, AnExceptionOfAStepReachesTheCallerAndLaterStepsAreSkipped) {
  // One at a time, so the steps after the failing one have certainly not started.
  auto run = [](auto map) {
    std::atomic<int> ran{0};
    EXPECT_THROW(map(std::vector<int>{1, 2, 3, 4}, 1,
                     [&](int i) {
                       ++ran;
                       if (i == 2) throw std::runtime_error("step 2");
                       return i;
                     }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 2);
    // Side by side, the exception still arrives once every running step has ended.
    EXPECT_THROW(map(std::vector<int>{1, 2, 3, 4, 5, 6}, 3,
                     [](int i) {
                       if (i == 2) throw std::runtime_error("step 2");
                       return i;
                     }),
                 std::runtime_error);
  };
  run([](auto&&... a) { return map_as_completed(std::forward<decltype(a)>(a)...); });
  run([](auto&&... a) { return map_in_order(std::forward<decltype(a)>(a)...); });
}

}  // namespace
}  // namespace brask::shared
