// The library download commands: the stand-in served from fake download hosts named in the
// endpoints file, tried in order, with progress, one download at a time, and cancel.
#include <gtest/gtest.h>

#include "http/endpoints.hpp"
#include "multiplayer/plugin_fixture.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/wait.hpp"

namespace brask::multiplayer {
namespace {

using testing::FakeHttp;
using testing::FakeReply;

// Both paths are the ones the sources in quorrel_library() request from the fake hosts.
constexpr const char* kFirstPath =
    "/quorrel/v0.1.0-dcfd183/brask_quorrel_x86_64-pc-windows-msvc.dll";
constexpr const char* kSecondPath =
    "/brask-apps/brask-quorrel/releases/download/v0.1.0-dcfd183/"
    "brask_quorrel_x86_64-pc-windows-msvc.dll";

class LibraryDownload : public MultiplayerTest {
 protected:
  void SetUp() override {
    MultiplayerTest::SetUp();
    // The endpoints file maps the two endpoint names to the fake hosts, so downloads reach them.
    // TearDown points at a file the test never writes, so later tests don't use these hosts.
    testing::write_text(dir_ / "endpoints.json", Json{{"quorrel_downloads", first_.base_url()},
                                                      {"release_downloads", second_.base_url()}}
                                                     .dump());
    http::set_endpoints_file(dir_ / "endpoints.json");
  }
  void TearDown() override { http::set_endpoints_file(dir_ / "none.json"); }

  // The channel is passed as "__CHANNEL__:n", and its progress messages are read back with
  // harness_.messages(n).
  std::future<shell::Answer> spawn(int channel) {
    return harness_.start("plugin:multiplayer|cmd_spawn_download_library_task",
                          {{"channel", "__CHANNEL__:" + std::to_string(channel)}});
  }

  // Proxy settings are removed from the environment so that requests go straight to the local fake
  // hosts.
  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  FakeHttp first_;
  FakeHttp second_;
  const std::string standin_ = testing::read_text(kStandin);
};

TEST_F(LibraryDownload, TheSourcesAreTriedInOrder) {
  // Nothing at the first host.
  second_.on("GET", kSecondPath, FakeReply::text(standin_));
  // The first host has no route, so its request fails and the second host serves the file; each
  // host is asked exactly once.
  EXPECT_EQ(spawn(1).get(), Json());
  EXPECT_EQ(first_.requests_to(kFirstPath).size(), 1u);
  EXPECT_EQ(second_.requests_to(kSecondPath).size(), 1u);
  EXPECT_EQ(testing::read_text(library_file()), standin_);

  auto progress = harness_.messages(1);
  ASSERT_FALSE(progress.empty());
  std::vector<std::string> keys;
  for (auto it = progress[0].begin(); it != progress[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"completedTasks", "totalTasks", "completedBytes",
                                            "totalBytes", "phase", "speed"}));
  for (const auto& message : progress) {
    // totalBytes is 0 until the size is known and 8,448,512 after that.
    EXPECT_TRUE(message["totalBytes"] == 0 || message["totalBytes"] == 8'448'512) << message;
    EXPECT_EQ(message["phase"], "DownloadFiles");
  }

  // The downloaded library is the one the program loads.
  EXPECT_EQ(value("cmd_check_library_valid"), Json());
  EXPECT_EQ(value("cmd_version"), "0.1.0-standin");
}

TEST_F(LibraryDownload, NoSourceWithTheRightFileLeavesTheOldFileAlone) {
  testing::LogCapture logs;
  std::filesystem::create_directories(library_file().parent_path());
  testing::write_text(library_file(), "an older file");
  first_.on("GET", kFirstPath, FakeReply::text(standin_ + "x"));
  second_.on("GET", kSecondPath, FakeReply::text("not the library"));
  auto answer = spawn(1).get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().dump(), R"({"kind":"AllSourceFailed"})");
  // Each source's failure is logged with its cause.
  for (const auto& url : {first_.url(kFirstPath), second_.url(kSecondPath)}) {
    EXPECT_EQ(logs.count(log::Level::Warn, "runtime_library",
                         "brask_quorrel_x86_64-pc-windows-msvc.dll could not be downloaded from " +
                             url + ": ChecksumMissmatch: " + url),
              1u)
        << url;
  }
  EXPECT_EQ(testing::read_text(library_file()), "an older file");
  // The folder still holds exactly one entry, so no partial file is left beside the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(library_file().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(LibraryDownload, OneAtATimeAndCancelled) {
  EXPECT_EQ(value("cmd_cancel_download_library_task"), Json()) << "nothing to cancel";
  // The stalling reply holds the first download open, so the second spawn finds it still running.
  first_.on("GET", kFirstPath, FakeReply::stalling(standin_, 1000));
  auto running = spawn(1);
  ASSERT_TRUE(first_.wait_for_stall());

  auto second = spawn(2).get();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            (Json{{"kind", "Io"}, {"message", "The library is already being downloaded"}}));

  EXPECT_EQ(value("cmd_cancel_download_library_task"), Json());
  EXPECT_EQ(running.get().error(),
            (Json{{"kind", "Aborted"}, {"message", "`Abortable` future has been aborted"}}));
  EXPECT_EQ(value("cmd_cancel_download_library_task"), Json());
  // No request reached the second host, so the cancel ended the whole download rather than moving
  // on to the next source.
  EXPECT_TRUE(second_.requests().empty()) << "a cancel ends the download, not only one source";
  EXPECT_FALSE(std::filesystem::exists(library_file().parent_path() /
                                       "brask_quorrel_x86_64-pc-windows-msvc.dll.part"));
  EXPECT_FALSE(std::filesystem::exists(library_file()));

  // The slot is free again.
  first_.release_stalled();
  first_.on("GET", kFirstPath, FakeReply::text(standin_));
  EXPECT_EQ(spawn(3).get(), Json());
}

TEST_F(LibraryDownload, TheExitRequestStopsTheDownload) {
  first_.on("GET", kFirstPath, FakeReply::stalling(standin_, 1000));
  auto running = spawn(1);
  ASSERT_TRUE(first_.wait_for_stall());
  // Requesting exit aborts the running download with the same kind as a cancel.
  app_.request_exit();
  EXPECT_EQ(running.get().error()["kind"], "Aborted");
}

}  // namespace
}  // namespace brask::multiplayer
