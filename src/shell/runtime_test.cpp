#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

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
  std::atomic<int> waiting{0};
  std::vector<TaskHandle> handles;
  // Sixteen tasks that each wait for all the others can only end if all run at once.
  for (int i = 0; i < 16; ++i) {
    handles.push_back(runtime.spawn([&](std::stop_token) {
      ++waiting;
      while (waiting < 16) std::this_thread::yield();
    }));
  }
  for (auto& h : handles) h.wait();
  EXPECT_EQ(runtime.run_blocking([] { return 41 + 1; }), 42);
  runtime.wait_idle();
}

}  // namespace
}  // namespace brask::shell
