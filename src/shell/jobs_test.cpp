/*
 * Tests for jobs and progress reports. Cancelling a key runs the given callback before the stop is
 * requested. A job that ends clears its table or slot entry only while that entry is still its own
 * generation. The app's exit request and the calling request's stop both reach a job. A progress
 * reporter sends one report at once and none after it is destroyed.
 */
#include "shell/jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <vector>

namespace brask::shell {
namespace {

TEST(JobTable, CancelStopsTheJobUnderItsKeyAndRunsItsLineFirst) {
  JobTable table;
  auto a = table.start("a");
  auto b = table.start("b");
  std::vector<std::string> order;
  EXPECT_TRUE(
      table.cancel("a", [&] { order.push_back(a.stop_requested() ? "stopped" : "running"); }));
  EXPECT_EQ(order, std::vector<std::string>{"running"});
  EXPECT_TRUE(a.stop_requested());
  EXPECT_FALSE(b.stop_requested());
  EXPECT_FALSE(table.running("a"));
  // Cancelling removes the key, so a second cancel of it finds nothing.
  EXPECT_FALSE(table.cancel("a"));
  EXPECT_FALSE(table.cancel("nothing"));
}

TEST(JobTable, AnEndedJobLeavesOnlyItsOwnEntry) {
  JobTable table;
  std::optional<Job> first(table.start("k"));
  // A second job under the same key takes the entry; the first ending must not free it.
  auto second = table.start("k");
  EXPECT_NE(first->generation(), second.generation());
  first.reset();
  EXPECT_TRUE(table.running("k"));
  EXPECT_TRUE(table.cancel("k"));
  EXPECT_TRUE(second.stop_requested());
}

TEST(JobSlot, OneAtATimeAndACancelledJobNeverFreesANewerOne) {
  JobSlot slot;
  std::optional<Job> old = slot.try_start();
  ASSERT_TRUE(old);
  // The slot holds one job at a time, so a second start gets none while `old` is alive.
  EXPECT_FALSE(slot.try_start());
  EXPECT_TRUE(slot.cancel());
  auto newer = slot.try_start();
  ASSERT_TRUE(newer);
  // The cancelled job ends after the newer one started.
  old.reset();
  EXPECT_TRUE(slot.busy());
  EXPECT_FALSE(slot.try_start());
}

TEST(Job, TheExitRequestStopsJobsAndNotPlainCalls) {
  App app;
  std::stop_source call;
  Context context{app, {}, nullptr, call.get_token()};
  JobTable table;
  auto job = table.start("k", context);
  // The exit request reaches the job through the context's app but never raises the call's own
  // stop source.
  app.request_exit();
  EXPECT_TRUE(job.stop_requested());
  EXPECT_FALSE(call.stop_requested());
}

TEST(Job, TheCallsStopReachesTheJob) {
  JobTable table;
  std::stop_source call;
  auto job = table.start("k", call.get_token());
  EXPECT_FALSE(job.stop_requested());
  call.request_stop();
  EXPECT_TRUE(job.stop_requested());
  // A stop raised before the start reaches the job at once.
  auto late = table.start("l", call.get_token());
  EXPECT_TRUE(late.stop_requested());
}

TEST(ProgressReporter, SendsAtOnceAndNothingAfterTheStop) {
  struct Recorder : Outlet {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Json> messages;
    void channel_message(std::uint64_t, const Json& message) override {
      std::lock_guard lock(mutex);
      messages.push_back(message);
      cv.notify_all();
    }
    void event(std::string_view, const Json&) override {}
  };
  auto outlet = std::make_shared<Recorder>();
  std::atomic<int> n{0};
  {
    // With a one-hour interval, only the report sent at start can arrive during the test; leaving
    // the block destroys the reporter.
    ProgressReporter reporter(Channel(3, outlet), std::chrono::hours(1), [&] { return Json(++n); });
    std::unique_lock lock(outlet->mutex);
    ASSERT_TRUE(outlet->cv.wait_for(lock, std::chrono::seconds(10),
                                    [&] { return !outlet->messages.empty(); }));
  }
  std::lock_guard lock(outlet->mutex);
  // A single message holding 1 shows the producer ran once.
  EXPECT_EQ(outlet->messages, std::vector<Json>{Json(1)});
}

}  // namespace
}  // namespace brask::shell
