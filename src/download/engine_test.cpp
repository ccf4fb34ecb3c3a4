#include "download/engine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "download/test_support.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"
#include "support/part_holder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::download {
namespace {

using namespace std::chrono_literals;
using brask::testing::FakeHttp;
using brask::testing::FakeReply;
using brask::testing::PartHolder;
using testing::task_for;

// Runs the engine until its one transfer has ended, or `limit` has passed.
std::vector<TransferOutcome> run_to_end(TransferEngine& engine, std::stop_token stop,
                                        std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto outcomes = engine.run(stop, end);
    if (!outcomes.empty() || stop.stop_requested()) return outcomes;
  }
  return {};
}

// A ".part" another launcher process holds is waited for while that process writes it, and no
// longer: a holder that stopped (Ctrl-Z, a suspended session) or one that never lets go costs
// the transfer an `Io` failure naming the ".part", never a wait for ever. A holder that finished
// leaves the file in place, which is not fetched again.
TEST(TransferEngineWait, AHeldPartIsWaitedForWhileItsHolderWritesItAndNoLonger) {
  brask::testing::ScopedEnv env{brask::testing::ScopedEnv::without_proxies()};
  const HeldPartWait bound{1500ms, 4s};
  const std::string body = "the library's bytes";
  struct Case {
    std::string name;
    // What the holder does, on a thread of its own, until it is asked to stop.
    std::function<void(PartHolder&, const std::filesystem::path&, std::stop_token)> holder;
    std::string error;  // after "<part>: another launcher process is writing it, and "; empty: done
    std::size_t requests;
  } cases[] = {
      {"stopped", [](auto&, auto&, std::stop_token) {}, "it has not changed for 1500 ms", 0},
      {"busy, then done",
       [&](PartHolder& part, const std::filesystem::path& file, std::stop_token) {
         // Busy for longer than an unchanged ".part" is waited for.
         for (int i = 0; i < 25; ++i) {
           EXPECT_TRUE(part.grow());
           std::this_thread::sleep_for(100ms);
         }
         EXPECT_TRUE(part.put_in_place(file, body));
       },
       "", 0},
      {"busy, then given up",
       [](PartHolder& part, auto&, std::stop_token) {
         for (int i = 0; i < 5; ++i) {
           EXPECT_TRUE(part.grow());
           std::this_thread::sleep_for(100ms);
         }
         part.give_up();
       },
       "", 1},
      {"busy for ever",
       [](PartHolder& part, auto&, std::stop_token stop) {
         while (!stop.stop_requested()) {
           EXPECT_TRUE(part.grow());
           std::this_thread::sleep_for(100ms);
         }
       },
       "it has been at it for 4 s", 0},
  };
  for (const auto& c : cases) {
    brask::testing::TempDir dir;
    FakeHttp server;
    server.on("GET", "/lib.jar", FakeReply::text(body));
    brask::testing::LogCapture logs;
    auto file = dir / "lib.jar";
    auto part_file = part_path(file);
    PartHolder part(part_file);
    ASSERT_TRUE(part.held()) << c.name;
    std::jthread holder([&](std::stop_token stop) { c.holder(part, file, stop); });
    TransferEngine engine({}, 1, Durability::each_file, bound);
    engine.start(
        transfer_for(task_for(server.url("/lib.jar"), file, body), 0, server.url("/lib.jar")));
    auto outcomes = run_to_end(engine, {}, 60s);
    holder.request_stop();
    holder.join();
    ASSERT_EQ(outcomes.size(), 1u) << c.name;
    EXPECT_EQ(server.requests().size(), c.requests) << c.name;
    EXPECT_EQ(logs.count(
                  log::Level::Info, "download",
                  "Waiting for " + part_file.string() + ": another launcher process is writing it"),
              1u)
        << c.name;
    const auto& result = outcomes.front().result;
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().message;
      EXPECT_EQ(brask::testing::read_text(file), body) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(),
              (DownloadError{DownloadError::Kind::Io,
                             part_file.string() + ": another launcher process is writing it, and " +
                                 c.error + "; try again later"}))
        << c.name;
    // The batch ends at once instead of waiting again for each attempt.
    EXPECT_TRUE(outcomes.front().lasting) << c.name;
    EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
  }
}

// The wait for a held ".part" ends at once on a stop, whatever its bound.
TEST(TransferEngineWait, AStopEndsTheWaitForAHeldPartAtOnce) {
  brask::testing::TempDir dir;
  auto file = dir / "lib.jar";
  PartHolder part(part_path(file));
  ASSERT_TRUE(part.held());
  brask::testing::LogCapture log;
  TransferEngine engine({}, 1, Durability::each_file, HeldPartWait{1h, 1h});
  engine.start(transfer_for(task_for("http://127.0.0.1:9/lib.jar", file, "x"), 0,
                            "http://127.0.0.1:9/lib.jar"));
  const std::string waiting =
      "Waiting for " + part_path(file).string() + ": another launcher process is writing it";
  std::stop_source stop;
  // The stop comes once the wait has begun.
  std::jthread stopper([&] {
    brask::testing::eventually(
        [&] { return log.count(log::Level::Info, "download", waiting) == 1; });
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_to_end(engine, stop.get_token(), 60s).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(log.count(log::Level::Info, "download", waiting), 1u);
}

}  // namespace
}  // namespace brask::download
