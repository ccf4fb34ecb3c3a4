#include "download/file_download.hpp"

#include <gtest/gtest.h>

#include <future>

#include "download/test_support.hpp"
#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::download {
namespace {

using namespace std::chrono_literals;
using brask::testing::FakeHttp;
using brask::testing::FakeReply;
using testing::files_below;
using testing::task_for;

class FileDownload : public ::testing::Test {
 protected:
  brask::testing::ScopedEnv env_{brask::testing::ScopedEnv::without_proxies()};
  brask::testing::TempDir dir_;
  FakeHttp server_;
  DownloadState state_;
};

TEST_F(FileDownload, ReplacesTheFileAndReportsTheAnnouncedLength) {
  std::string body(50'000, 'q');
  server_.on("GET", "/lib.dll", FakeReply::stalling(body, 1000));
  brask::testing::write_text(dir_ / "lib.dll", "previous version");
  state_->set_phase(DownloadPhase::VerifyExistingFiles);  // the caller's; left alone
  state_->completed_tasks = 9;
  auto running = std::async(std::launch::async, [&] {
    return download_file(task_for(server_.url("/lib.dll"), dir_ / "lib.dll", body), state_);
  });
  ASSERT_TRUE(server_.wait_for_stall());
  // The old file stays whole until the new one is complete.
  EXPECT_EQ(brask::testing::read_text(dir_ / "lib.dll"), "previous version");
  EXPECT_EQ(state_->total_tasks, 1u);
  EXPECT_EQ(state_->completed_tasks, 0u);
  // Known once the headers are in, which is a moment after the server has sent them.
  EXPECT_TRUE(brask::testing::eventually([&] { return state_->total_bytes != 0; }));
  EXPECT_EQ(state_->total_bytes, body.size());
  server_.release_stalled();
  ASSERT_TRUE(running.get());
  EXPECT_EQ(brask::testing::read_text(dir_ / "lib.dll"), body);
  EXPECT_EQ(state_->completed_tasks, 1u);
  EXPECT_EQ(state_->completed_bytes, body.size());
  EXPECT_EQ(state_->phase(), DownloadPhase::VerifyExistingFiles);
  EXPECT_EQ(files_below(dir_.path()), std::set<std::string>{"lib.dll"});
}

TEST_F(FileDownload, EmptyAndUnannouncedBodies) {
  server_.on("GET", "/empty", FakeReply::text(""));
  FakeReply chunked = FakeReply::text("streamed without a length");
  chunked.chunked = true;
  server_.on("GET", "/chunked", chunked);

  auto empty = task_for(server_.url("/empty"), dir_ / "a" / "empty", "");
  empty.checksum = Checksum::none();
  ASSERT_TRUE(download_file(empty, state_));
  EXPECT_EQ(brask::testing::read_text(dir_ / "a" / "empty"), "");
  EXPECT_EQ(state_->completed_tasks, 1u);

  auto streamed = task_for(server_.url("/chunked"), dir_ / "streamed", "");
  streamed.checksum = Checksum::none();
  ASSERT_TRUE(download_file(streamed, state_));
  EXPECT_EQ(brask::testing::read_text(dir_ / "streamed"), "streamed without a length");
  // No size and no length: the byte counters end at 0 with the file counted done.
  EXPECT_EQ(state_->total_bytes, 0u);
  EXPECT_EQ(state_->completed_bytes, 0u);
  EXPECT_EQ(state_->completed_tasks, 1u);
}

TEST_F(FileDownload, TheFirstFailureEndsItWithoutRetryAndLeavesNothingBehind) {
  server_.on("GET", "/wrong", FakeReply::text("tampered"));
  FakeReply dropped;
  dropped.body = std::string(10'000, 'd');
  dropped.drop_after = 4000;
  server_.on("GET", "/dropped", dropped);
  struct Case {
    std::string url;
    DownloadError::Kind kind;
    std::string message;  // empty: any text
  } cases[] = {
      {server_.url("/missing"), DownloadError::Kind::Network,
       "HTTP status client error (404 Not Found) for url (" + server_.url("/missing") + ")"},
      {server_.url("/wrong"), DownloadError::Kind::ChecksumMissmatch, server_.url("/wrong")},
      {server_.url("/dropped"), DownloadError::Kind::Network,
       server_.url("/dropped") + ": transfer closed with 6000 bytes remaining to read"},
      {"ftp://127.0.0.1/file", DownloadError::Kind::Network, ""},
      {"not a url", DownloadError::Kind::Network, ""},
  };
  for (const auto& c : cases) {
    auto result = download_file(task_for(c.url, dir_ / "out", "pinned"), state_);
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().kind, c.kind) << c.url << ": " << result.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_TRUE(files_below(dir_.path()).empty()) << c.url;
  }
  EXPECT_EQ(server_.requests_to("/missing").size(), 1u);

  // A folder where the ".part" goes is named, not the file that is not there.
  std::filesystem::create_directories(dir_ / "lib.jar.part");
  auto folder_part = download_file(task_for(server_.url("/x"), dir_ / "lib.jar", "x"), state_);
  ASSERT_FALSE(folder_part);
  EXPECT_EQ(folder_part.error().message,
            (dir_ / "lib.jar.part").string() + ": Is a directory (os error 21)");
  std::filesystem::remove(dir_ / "lib.jar.part");

  // A file in the way of the destination's folder.
  brask::testing::write_text(dir_ / "blocker", "");
  server_.on("GET", "/x", FakeReply::text("x"));
  auto blocked = download_file(task_for(server_.url("/x"), dir_ / "blocker" / "x", "x"), state_);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, DownloadError::Kind::Io);
  EXPECT_TRUE(server_.requests_to("/x").empty());
}

TEST_F(FileDownload, ABodyLongerThanAnnouncedIsStoppedAsItArrives) {
  server_.on("GET", "/endless", FakeReply::endless_body(std::string(4096, 'e')));
  FakeReply lying;
  lying.body = std::string(50'000, 'l');
  server_.on("GET", "/longer", lying);
  struct Case {
    std::string path;
    std::optional<std::uint64_t> size;
    std::string message;
  } cases[] = {
      {"/endless", 12, server_.url("/endless") + " sent more than the 12 bytes announced"},
      {"/longer", 1000, server_.url("/longer") + " sent more than the 1000 bytes announced"},
  };
  for (const auto& c : cases) {
    DownloadTask task{server_.url(c.path), dir_ / "out", c.size, Checksum::none(),
                      DownloadTaskType::Unknown};
    auto result = download_file(task, state_);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind, DownloadError::Kind::Network) << c.path;
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_TRUE(files_below(dir_.path()).empty()) << c.path;
  }
  // What the task gives is the bound even when the server announces more.
  DownloadTask exact{server_.url("/longer"), dir_ / "out", 50'000, Checksum::none(),
                     DownloadTaskType::Unknown};
  EXPECT_TRUE(download_file(exact, state_));
}

// Without a digest, a body shorter than the task's size is refused like a longer one, and the
// file that was there stays.
TEST_F(FileDownload, ABodyShorterThanAnnouncedIsRefused) {
  server_.on("GET", "/short", FakeReply::text("cut short"));
  brask::testing::write_text(dir_ / "notes.txt", "the player's notes");
  DownloadTask task{server_.url("/short"), dir_ / "notes.txt", 5000, Checksum::none(),
                    DownloadTaskType::Unknown};
  auto result = download_file(task, state_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            DownloadError::network(server_.url("/short") + " sent 9 of the 5000 bytes announced"));
  EXPECT_EQ(brask::testing::read_text(dir_ / "notes.txt"), "the player's notes");
  EXPECT_EQ(files_below(dir_.path()), std::set<std::string>{"notes.txt"});
}

// A stop that comes as the download ends: the answer says what happened to the file.
TEST_F(FileDownload, AStopRacingTheEndAnswersWithWhatBecameOfTheFile) {
  std::string body(20'000, 'n');
  server_.on("GET", "/new", FakeReply::text(body));
  for (int i = 0; i < 40; ++i) {
    brask::testing::write_text(dir_ / "file", "old");
    std::stop_source stop;
    auto done = std::async(std::launch::async, [&] {
      return download_file(task_for(server_.url("/new"), dir_ / "file", body), state_,
                           stop.get_token());
    });
    // Stops somewhere between the start and a little after the end.
    std::this_thread::sleep_for(std::chrono::microseconds(i * 150));
    stop.request_stop();
    auto result = done.get();
    auto content = brask::testing::read_text(dir_ / "file");
    if (result) {
      EXPECT_EQ(content, body) << i;
    } else {
      EXPECT_EQ(result.error().kind, DownloadError::Kind::Aborted) << i;
      EXPECT_EQ(content, "old") << i;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "file.part")) << i;
  }
}

// Two downloads to one destination at once (the same library for two installs) must not write
// one ".part" file together, or the one that finishes first renames the other's bytes in: the
// second waits for the first, then writes its own file whole.
TEST_F(FileDownload, ASecondDownloadToTheSameFileWaitsForTheFirst) {
  std::string first(4000, 'a');
  std::string second(4000, 'b');
  server_.on("GET", "/first", FakeReply::stalling(first, 1000));
  server_.on("GET", "/second", FakeReply::text(second));
  brask::testing::write_text(dir_ / "mod.jar", "previous version");

  auto running = std::async(std::launch::async, [&] {
    return download_file(task_for(server_.url("/first"), dir_ / "mod.jar", first), DownloadState{});
  });
  ASSERT_TRUE(server_.wait_for_stall());
  auto twin = std::async(std::launch::async, [&] {
    return download_file(task_for(server_.url("/second"), dir_ / "mod.jar", second),
                         DownloadState{});
  });
  // Given time to go wrong, the second has asked for nothing while the first is writing.
  EXPECT_EQ(twin.wait_for(300ms), std::future_status::timeout);
  EXPECT_TRUE(server_.requests_to("/second").empty());
  server_.release_stalled();
  auto result = running.get();
  ASSERT_TRUE(result) << result.error().message;
  auto then = twin.get();
  ASSERT_TRUE(then) << then.error().message;
  EXPECT_EQ(server_.requests_to("/second").size(), 1u);
  EXPECT_TRUE(brask::testing::read_text(dir_ / "mod.jar") == second);
  EXPECT_EQ(files_below(dir_.path()), std::set<std::string>{"mod.jar"});
}

// A download waiting for another one to the same file ends at once when it is stopped.
TEST_F(FileDownload, AWaitingDownloadStopsAtOnce) {
  std::string first(4000, 'a');
  server_.on("GET", "/first", FakeReply::stalling(first, 1000));
  auto running = std::async(std::launch::async, [&] {
    return download_file(task_for(server_.url("/first"), dir_ / "mod.jar", first), DownloadState{});
  });
  ASSERT_TRUE(server_.wait_for_stall());
  std::stop_source stop;
  auto twin = std::async(std::launch::async, [&] {
    return download_file(task_for(server_.url("/second"), dir_ / "mod.jar", first), DownloadState{},
                         stop.get_token());
  });
  stop.request_stop();
  ASSERT_EQ(twin.wait_for(10s), std::future_status::ready);
  auto stopped = twin.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, DownloadError::Kind::Aborted);
  server_.release_stalled();
  ASSERT_TRUE(running.get());
  EXPECT_TRUE(server_.requests_to("/second").empty());
}

}  // namespace
}  // namespace brask::download
