#include "download/engine.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "download/test_support.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::download {
namespace {

using namespace std::chrono_literals;
using brask::testing::FakeHttp;
using brask::testing::FakeReply;
using testing::task_for;

// Another launcher process writing a ".part": its own open file of the name, under the lock.
class HeldPart {
 public:
  explicit HeldPart(std::filesystem::path part) : part_(std::move(part)) {
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldPart() { let_go(); }
  HeldPart(const HeldPart&) = delete;
  HeldPart& operator=(const HeldPart&) = delete;

  bool held() const { return held_; }
  void grow() { EXPECT_EQ(::write(fd_, "x", 1), 1); }
  // Renamed over `file` while held, as a finished download is.
  void put_in_place(const std::filesystem::path& file, std::string_view body) {
    EXPECT_EQ(::ftruncate(fd_, 0), 0);
    EXPECT_EQ(::pwrite(fd_, body.data(), body.size(), 0), static_cast<ssize_t>(body.size()));
    EXPECT_EQ(::rename(part_.c_str(), file.c_str()), 0);
    let_go();
  }
  // Removed while held, as an abandoned download is.
  void give_up() {
    ::unlink(part_.c_str());
    let_go();
  }

 private:
  void let_go() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  std::filesystem::path part_;
  int fd_ = -1;
  bool held_ = false;
};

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
    std::function<void(HeldPart&, const std::filesystem::path&, std::stop_token)> holder;
    std::string error;  // after "<part>: another launcher process is writing it, and "; empty: done
    std::size_t requests;
  } cases[] = {
      {"stopped", [](auto&, auto&, std::stop_token) {}, "it has not changed for 1500 ms", 0},
      {"busy, then done",
       [&](HeldPart& part, const std::filesystem::path& file, std::stop_token) {
         // Busy for longer than an unchanged ".part" is waited for.
         for (int i = 0; i < 25; ++i) {
           part.grow();
           std::this_thread::sleep_for(100ms);
         }
         part.put_in_place(file, body);
       },
       "", 0},
      {"busy, then given up",
       [](HeldPart& part, auto&, std::stop_token) {
         for (int i = 0; i < 5; ++i) {
           part.grow();
           std::this_thread::sleep_for(100ms);
         }
         part.give_up();
       },
       "", 1},
      {"busy for ever",
       [](HeldPart& part, auto&, std::stop_token stop) {
         while (!stop.stop_requested()) {
           part.grow();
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
    HeldPart part(part_file);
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
  HeldPart part(part_path(file));
  ASSERT_TRUE(part.held());
  TransferEngine engine({}, 1, Durability::each_file, HeldPartWait{1h, 1h});
  engine.start(transfer_for(task_for("http://127.0.0.1:9/lib.jar", file, "x"), 0,
                            "http://127.0.0.1:9/lib.jar"));
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_to_end(engine, stop.get_token(), 60s).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

}  // namespace
}  // namespace brask::download
