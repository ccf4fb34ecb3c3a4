#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brask::shell {
namespace {

TEST(Runtime, AbortStopsATaskAtItsNextCheck) {
  Runtime runtime;
  std::atomic<bool> started{false};
  auto handle = runtime.spawn([&](std::stop_token st) {
    started = true;
    while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!started) std::this_thread::yield();
  EXPECT_FALSE(handle.is_finished());
  handle.abort();
  handle.wait();
  EXPECT_TRUE(handle.is_finished());
}

TEST(Runtime, ManyBlockingTasksDoNotStarveEachOther) {
  Runtime runtime;
  constexpr int kTasks = 16;
  std::atomic<int> waiting{0};
  std::atomic<int> met_all{0};
  std::vector<TaskHandle> handles;
  // Sixteen tasks that each wait for all the others: each meets them all only if all run at
  // once. A task gives up after a bound, so a pool that starves some fails here, not by hanging.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < kTasks; ++i) {
    handles.push_back(runtime.spawn_blocking([&](std::stop_token) {
      ++waiting;
      while (waiting < kTasks && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
      }
      if (waiting == kTasks) ++met_all;
    }));
  }
  for (auto& h : handles) h.wait();
  runtime.wait_idle();
  EXPECT_EQ(met_all.load(), kTasks);
}

TEST(Runtime, ATaskStillRunningWhenTheRuntimeEndsCanUseTheBlockingPool) {
  auto* runtime = new Runtime;
  std::atomic<bool> started{false};
  std::atomic<int> result{0};
  runtime->spawn([&, runtime](std::stop_token) {
    started = true;
    // Gives the destructor time to get under way before the blocking pool is used.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    runtime->spawn_blocking([&](std::stop_token) { result = 42; });
  });
  while (!started) std::this_thread::yield();
  delete runtime;
  EXPECT_EQ(result, 42);
}

TEST(Runtime, TheExitRequestStopsEveryTaskAndTheWaitIsBounded) {
  Runtime runtime;
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) {
    runtime.spawn_blocking([&](std::stop_token st) {
      ++started;
      while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  while (started < 3) std::this_thread::yield();
  EXPECT_FALSE(runtime.wait_idle_for(std::chrono::milliseconds(20)));
  runtime.request_stop_all();
  EXPECT_TRUE(runtime.wait_idle_for(std::chrono::seconds(10)));
}

TEST(PeriodicThread, TicksAtOnceAndAStopEndsItWithoutWaitingForTheInterval) {
  std::mutex mutex;
  std::condition_variable ticked;
  int ticks = 0;
  PeriodicThread thread(std::chrono::hours(1), [&] {
    std::lock_guard lock(mutex);
    ++ticks;
    ticked.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ticked.wait_for(lock, std::chrono::seconds(10), [&] { return ticks == 1; }));
  }
  // Well within the hour; no tick after the stop.
  thread.stop();
  thread.stop();
  EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace brask::shell
