#include "download/batch.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <future>
#include <mutex>

#include "download/test_support.hpp"
#include "support/fake_http.hpp"
#include "support/jar_builder.hpp"
#include "support/log_capture.hpp"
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

class BatchDownload : public ::testing::Test {
 protected:
  // Hosts no test URL uses, so that every task keeps its own type.
  DownloadHosts hosts_{"https://assets.test", "https://libraries.test", "https://cdn.test"};
  // Attempts a few milliseconds apart: the tests of pauses give their own.
  shared::RetryPolicy pauses_{kMaxAttempts, std::chrono::milliseconds(2),
                              std::chrono::milliseconds(20)};

  std::expected<void, DownloadError> download(std::vector<DownloadTask> tasks,
                                              config::DownloadConfig config = {},
                                              std::stop_token stop = {}) {
    return download_files(std::move(tasks), std::move(config), state_, stop, hosts_, pauses_);
  }
  // The same on a thread of its own, for tests that look at the call while it runs.
  std::future<std::expected<void, DownloadError>> start(std::vector<DownloadTask> tasks,
                                                        config::DownloadConfig config = {},
                                                        std::stop_token stop = {}) {
    return std::async(std::launch::async, [=, this] { return download(tasks, config, stop); });
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  brask::testing::ScopedEnv env_{brask::testing::ScopedEnv::without_proxies()};
  brask::testing::TempDir dir_;
  FakeHttp server_;
  DownloadState state_;
};

TEST_F(BatchDownload, PresentFilesAreKeptAndOnlyTheOthersAreFetched) {
  brask::testing::write_text(dir_ / "good", "good");
  brask::testing::write_text(dir_ / "anything", "whatever is there");
  brask::testing::write_text(dir_ / "stale", "old");
  server_.on("GET", "/stale", FakeReply::text("fresh"));
  server_.on("GET", "/missing", FakeReply::text("new"));
  auto none = task_for(server_.url("/anything"), dir_ / "anything", "");
  none.checksum = Checksum::none();
  auto result = download({
      task_for(server_.url("/good"), dir_ / "good", "good"),
      none,
      task_for(server_.url("/stale"), dir_ / "stale", "fresh"),
      task_for(server_.url("/missing"), dir_ / "sub" / "dir" / "missing", "new"),
  });
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(server_.requests_to("/stale").size(), 1u);
  EXPECT_EQ(brask::testing::read_text(dir_ / "stale"), "fresh");
  EXPECT_EQ(brask::testing::read_text(dir_ / "sub" / "dir" / "missing"), "new");
  EXPECT_EQ(brask::testing::read_text(dir_ / "anything"), "whatever is there");
  EXPECT_EQ(state_->completed_tasks, 2u);
  EXPECT_EQ(state_->total_tasks, 2u);
  EXPECT_EQ(state_->completed_bytes, 8u);

  // Everything in place now: nothing is asked for, and an empty list asks for nothing either.
  for (auto tasks :
       {std::vector<DownloadTask>{task_for(server_.url("/stale"), dir_ / "stale", "fresh")},
        std::vector<DownloadTask>{}}) {
    ASSERT_TRUE(download(tasks));
    EXPECT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(state_->total_tasks, 0u);
    EXPECT_EQ(state_->phase(), DownloadPhase::DownloadFiles);
  }
}

TEST_F(BatchDownload, AtMostEightAtATimeAndTheNinthAfterASuccess) {
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 20; ++i) {
    std::string body(1000 + i, static_cast<char>('a' + i));
    auto name = "/f" + std::to_string(i);
    server_.on("GET", name, i < 8 ? FakeReply::stalling(body, 10) : FakeReply::text(body));
    tasks.push_back(task_for(server_.url(name), dir_ / "out" / name.substr(1), body));
  }
  auto running = start(tasks);
  ASSERT_TRUE(server_.wait_for_stall(8));
  EXPECT_FALSE(server_.wait_for_requests(9, 300ms)) << "a ninth request before any success";
  EXPECT_EQ(server_.in_flight(), 8u);
  server_.release_stalled();
  auto result = running.get();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(server_.requests().size(), 20u);
  EXPECT_LE(server_.max_in_flight(), 8u);
  EXPECT_LE(server_.connections(), 8u) << "connections are kept and reused";
  EXPECT_EQ(files_below(dir_ / "out").size(), 20u);
  EXPECT_EQ(state_->completed_tasks, 20u);
}

TEST_F(BatchDownload, EveryFailedAttemptIsLoggedAndTheFifthEndsTheCall) {
  brask::testing::LogCapture logs;
  brask::testing::write_text(dir_ / "kept", "old content");
  server_.on("GET", "/wrong", FakeReply::text("not what was asked for"));
  // Long enough to be written as it arrives rather than kept in memory.
  server_.on("GET", "/wrong-long", FakeReply::text(std::string(2'000'000, 'w')));
  struct Case {
    std::string path;
    std::string file;
    DownloadError::Kind kind;
    std::string message;
  } cases[] = {
      {"/missing", "missing", DownloadError::Kind::Network,
       "HTTP status client error (404 Not Found) for url (" + server_.url("/missing") + ")"},
      {"/wrong", "kept", DownloadError::Kind::ChecksumMissmatch, server_.url("/wrong")},
      {"/wrong-long", "kept", DownloadError::Kind::ChecksumMissmatch, server_.url("/wrong-long")},
  };
  for (const auto& c : cases) {
    auto result = download({task_for(server_.url(c.path), dir_ / c.file, "expected content")});
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), (DownloadError{c.kind, c.message}));
    EXPECT_EQ(server_.requests_to(c.path).size(), 5u);
    for (int attempt = 1; attempt <= 5; ++attempt) {
      EXPECT_EQ(logs.count(log::Level::Warn, "download",
                           fmt::format("Downloaded failed: {}, retried: {}", server_.url(c.path),
                                       attempt)),
                1u)
          << c.path << " attempt " << attempt;
    }
  }
  // Neither a partial nor a wrong file was left, and the file that was there is untouched.
  EXPECT_EQ(files_below(dir_.path()), std::set<std::string>{"kept"});
  EXPECT_EQ(brask::testing::read_text(dir_ / "kept"), "old content");
}

TEST_F(BatchDownload, AFailedAttemptIsLoggedWithItsCauseAndItsBytesCountOnce) {
  brask::testing::LogCapture logs;
  // Long enough to be written as it arrives; the first answer breaks off half-way.
  std::string body(2'000'000, 'r');
  FakeReply broken = FakeReply::text(body);
  broken.drop_after = body.size() / 2;
  server_.on_sequence("GET", "/flaky", {broken, FakeReply::text(body)});
  auto task = task_for(server_.url("/flaky"), dir_ / "flaky", body);
  task.size_bytes = body.size();
  auto result = download({task}, {}, {});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(server_.requests_to("/flaky").size(), 2u);
  EXPECT_EQ(state_->completed_bytes, body.size()) << "the broken attempt's bytes count once";
  EXPECT_EQ(state_->total_bytes, body.size());
  size_t causes = 0;
  for (const auto& record : logs.records()) {
    causes += record.level == log::Level::Warn && record.target == "download" &&
              record.message.starts_with("Attempt 1 at " + server_.url("/flaky") +
                                         " failed with Network: ") &&
              record.message.size() >
                  ("Attempt 1 at " + server_.url("/flaky") + " failed with Network: ").size();
  }
  EXPECT_EQ(causes, 1u);
  EXPECT_EQ(brask::testing::read_text(dir_ / "flaky"), body);
}

// A disk that cannot take the file is no network fault: no attempt can mend it, so the first
// failure ends the call, with its cause, after one request. A file size limit stands in for a
// full disk (this test cannot fill one); both bodies stored in memory and written as they come.
TEST_F(BatchDownload, AFileTheDiskCannotTakeEndsTheCallAtOnce) {
  brask::testing::LogCapture logs;
  for (std::size_t size : {200'000, 2'000'000}) {
    std::string body(size, 'f');
    server_.on("GET", "/big", FakeReply::text(body));
    auto before = server_.requests().size();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    low.rlim_cur = 100'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    auto result = download({task_for(server_.url("/big"), dir_ / "big", body)});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(result) << size;
    EXPECT_EQ(result.error(),
              DownloadError::io(std::make_error_code(std::errc::file_too_large), dir_ / "big"))
        << size;
    EXPECT_EQ(server_.requests().size(), before + 1) << size;
    EXPECT_EQ(logs.count(log::Level::Warn, "download",
                         fmt::format("Attempt 1 at {} failed with Io: {}", server_.url("/big"),
                                     result.error().message)),
              size == 200'000 ? 1u : 2u);
    EXPECT_TRUE(files_below(dir_.path()).empty()) << size;
  }
}

// A server down or busy for a moment is asked again after a pause, longer when it names one in
// `Retry-After` (up to the bound), so that the file still comes.
TEST_F(BatchDownload, AShortOutageIsWaitedOut) {
  struct Case {
    int status;
    std::optional<std::string> retry_after;
    std::chrono::milliseconds outage;
    shared::RetryPolicy retries;
  } cases[] = {
      {503, "1", 1000ms, kFileRetries},
      {429, std::nullopt, 300ms, kFileRetries},
      // Asked for an hour, or for the largest number a header can carry: waited only the bound.
      {503, "3600", 300ms, {kMaxAttempts, 100ms, 400ms}},
      {503, "9223372036854775807", 300ms, {kMaxAttempts, 100ms, 400ms}},
  };
  for (const auto& c : cases) {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> asked;
    server_.on("GET", "/busy", [&](const brask::testing::FakeRequest&) {
      std::lock_guard lock(mutex);
      asked.push_back(std::chrono::steady_clock::now());
      if (asked.back() - asked.front() >= c.outage) return FakeReply::text("body");
      auto reply = FakeReply::status_only(c.status);
      if (c.retry_after) reply.headers.emplace_back("Retry-After", *c.retry_after);
      return reply;
    });
    std::filesystem::remove(dir_ / "busy");
    auto result = download_files({task_for(server_.url("/busy"), dir_ / "busy", "body")}, {},
                                 state_, {}, hosts_, c.retries);
    ASSERT_TRUE(result) << c.status << ": " << result.error().message;
    EXPECT_EQ(brask::testing::read_text(dir_ / "busy"), "body");
    std::lock_guard lock(mutex);
    ASSERT_GE(asked.size(), 2u);
    if (c.retry_after == "1") {
      EXPECT_GE(asked[1] - asked[0], 1s) << "Retry-After is honoured";
    }
    if (c.retries.longest_pause < 1s) {
      for (std::size_t i = 1; i < asked.size(); ++i) {
        EXPECT_LT(asked[i] - asked[i - 1], 10s) << *c.retry_after << ": the pause is bounded";
      }
    }
  }
}

TEST_F(BatchDownload, AStopDuringAPauseEndsTheCallAtOnce) {
  auto reply = FakeReply::status_only(503);
  reply.headers.emplace_back("Retry-After", "60");
  server_.on("GET", "/down", reply);
  std::stop_source stop;
  auto running = std::async(std::launch::async, [&] {
    return download_files({task_for(server_.url("/down"), dir_ / "down", "body")}, {}, state_,
                          stop.get_token(), hosts_, {kMaxAttempts, 100ms, 120s});
  });
  ASSERT_TRUE(server_.wait_for_requests(1));
  ASSERT_TRUE(server_.wait_for_idle());
  stop.request_stop();
  // Without the stop the pause would last a minute.
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DownloadError::Kind::Aborted);
  EXPECT_EQ(server_.requests().size(), 1u);
}

// A library or a catalogue file without a digest must be the zip its name says: a web page
// answered for a jar (a sign-in portal's) is refused, named as the page it is, and never stored,
// and one stored earlier is fetched again. Other files without a digest take what comes, as they
// always did.
TEST_F(BatchDownload, ALibraryJarWithoutADigestMustBeAZipArchive) {
  std::string jar = brask::testing::JarBuilder().add("a/B.class", "code").bytes();
  std::string page = "<html><body>Sign in to continue</body></html>";
  auto none = [&](const std::string& name) {
    DownloadTask task{server_.url("/" + name), dir_ / name, std::nullopt, Checksum::none(),
                      DownloadTaskType::Libraries};
    return task;
  };
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {page, "the answer for url (" + server_.url("/loader.jar") +
                 ") is a web page (HTTP status 200 OK), not the expected file: a network sign-in "
                 "page is the likely cause"},
      {"plain text", server_.url("/loader.jar") +
                         " answered something that is not a zip archive, so it was not kept as "
                         "loader.jar"},
  };
  for (const auto& c : cases) {
    server_.on("GET", "*", FakeReply::text(c.body));
    auto refused = download({none("loader.jar")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DownloadError::network(c.message));
    EXPECT_TRUE(files_below(dir_.path()).empty());
  }

  // A page kept by an earlier version is fetched again, for a library and a catalogue mod alike;
  // a good jar and a file that need not be an archive are kept as they are.
  server_.on("GET", "*", FakeReply::text(page));
  brask::testing::write_text(dir_ / "loader.jar", page);
  brask::testing::write_text(dir_ / "kept.zip", jar);
  brask::testing::write_text(dir_ / "notes.txt", page);
  server_.on("GET", "/loader.jar", FakeReply::text(jar));
  server_.on("GET", "/mod.jar", FakeReply::text(jar));
  auto before = server_.requests().size();
  brask::testing::write_text(dir_ / "mod.jar", page);
  auto mod = none("mod.jar");
  mod.task_type = DownloadTaskType::ModrinthMod;
  ASSERT_TRUE(download({none("loader.jar"), none("kept.zip"), none("notes.txt"), mod}));
  EXPECT_EQ(server_.requests().size(), before + 2);
  EXPECT_EQ(brask::testing::read_text(dir_ / "loader.jar"), jar);
  EXPECT_EQ(brask::testing::read_text(dir_ / "notes.txt"), page);
  EXPECT_EQ(brask::testing::read_text(dir_ / "mod.jar"), jar);
}

// A network's sign-in page answered in place of a file with a digest (a library, an asset
// object, the client jar, a Java runtime file) is named as the web page it is, whichever check
// refuses it: its digest, or a length past the size the task gives.
TEST_F(BatchDownload, AWebPageInAFilesPlaceIsNamedAsOne) {
  FakeReply page = FakeReply::text(std::string(testing::kHotelPage));
  page.content_type = "text/html";
  FakeReply streamed = page;
  streamed.chunked = true;
  struct Case {
    std::string name;
    DownloadTaskType type;
    std::optional<std::uint64_t> size;
    FakeReply reply;
  } cases[] = {
      {"library", DownloadTaskType::Libraries, std::nullopt, page},
      {"asset object", DownloadTaskType::Assets, 2000, page},
      {"client jar", DownloadTaskType::Unknown, 10, page},
      {"runtime file without a length", DownloadTaskType::Unknown, std::nullopt, streamed},
  };
  for (const auto& c : cases) {
    server_.on("GET", "/file", c.reply);
    auto task = task_for(server_.url("/file"), dir_ / "file", "the real file", c.type);
    task.size_bytes = c.size;
    auto result = download({task});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(),
              DownloadError::network("the answer for url (" + server_.url("/file") +
                                     ") is a web page (HTTP status 200 OK), not the expected "
                                     "file: a network sign-in page is the likely cause"))
        << c.name;
    EXPECT_TRUE(files_below(dir_.path()).empty()) << c.name;
  }
}

TEST_F(BatchDownload, LibraryMirrorsAreTriedOnceEachBeforeTheOrigin) {
  brask::testing::LogCapture logs;
  FakeHttp mirror_a, mirror_b;
  mirror_a.on("GET", "*", FakeReply::status_only(503));
  mirror_b.on("GET", "*", FakeReply::status_only(503));
  server_.on("GET", "/org/lib.jar", FakeReply::text("jar"));
  hosts_.libraries = server_.base_url();
  config::DownloadConfig config;
  config.mirror.libraries = {mirror_a.base_url(), mirror_b.base_url(), mirror_a.base_url()};
  // An `Unknown` task on the library service's host is a library.
  auto result = download({task_for(server_.url("/org/lib.jar"), dir_ / "lib.jar", "jar")}, config);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(mirror_a.requests_to("/org/lib.jar").size(), 1u);
  EXPECT_EQ(mirror_b.requests_to("/org/lib.jar").size(), 1u);
  EXPECT_EQ(server_.requests_to("/org/lib.jar").size(), 1u);
  EXPECT_EQ(logs.count(log::Level::Warn, "download",
                       "Downloaded failed: " + mirror_a.url("/org/lib.jar") + ", retried: 1"),
            1u);
  EXPECT_EQ(logs.count(log::Level::Warn, "download",
                       "Downloaded failed: " + mirror_b.url("/org/lib.jar") + ", retried: 2"),
            1u);
  EXPECT_EQ(brask::testing::read_text(dir_ / "lib.jar"), "jar");

  // Assets take their own mirrors; other files none.
  FakeHttp asset_mirror;
  asset_mirror.on("GET", "/ab/abcd", FakeReply::text("asset"));
  hosts_.assets = server_.base_url();
  hosts_.libraries = "https://libraries.test";
  config.mirror.assets = {asset_mirror.base_url()};
  ASSERT_TRUE(
      download({task_for(server_.url("/ab/abcd"), dir_ / "abcd", "asset", DownloadTaskType::Assets),
                task_for(server_.url("/org/lib.jar"), dir_ / "lib2.jar", "jar",
                         DownloadTaskType::ModrinthMod)},
               config));
  EXPECT_EQ(asset_mirror.requests_to("/ab/abcd").size(), 1u);
  EXPECT_EQ(server_.requests_to("/ab/abcd").size(), 0u);
  EXPECT_EQ(server_.requests_to("/org/lib.jar").size(), 2u);
}

TEST_F(BatchDownload, TasksForOneDestinationRunOneAfterTheOther) {
  // Identical files named by their digest make twins in one list; running at once they would
  // share the destination's ".part" file and the later commits would fail on a vanished file.
  brask::testing::LogCapture logs;
  const std::string body(4000, 'd');
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 6; ++i) {
    auto name = "/twin" + std::to_string(i);
    server_.on("GET", name, FakeReply::stalling(body, 100));
    tasks.push_back(task_for(server_.url(name), dir_ / "objects" / "dd" / "same", body));
    tasks.back().size_bytes = body.size();
  }
  server_.on("GET", "/other", FakeReply::text("other"));
  tasks.push_back(task_for(server_.url("/other"), dir_ / "other", "other"));
  tasks.back().size_bytes = 5;
  auto running = start(tasks);
  ASSERT_TRUE(server_.wait_for_requests(2));
  EXPECT_FALSE(server_.wait_for_requests(3, 300ms)) << "a twin started beside its destination's";
  ASSERT_TRUE(server_.wait_for_stall(1));
  server_.release_stalled();
  auto result = running.get();
  ASSERT_TRUE(result) << result.error().message;
  // Each twin after the first finds the file in place with its digest and asks for nothing.
  EXPECT_EQ(server_.requests().size(), 2u);
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.find("Downloaded failed"), line.npos) << line;
  EXPECT_EQ(brask::testing::read_text(dir_ / "objects" / "dd" / "same"), body);
  EXPECT_EQ(files_below(dir_.path()), (std::set<std::string>{"objects/dd/same", "other"}));
  EXPECT_EQ(state_->completed_tasks, 7u);
  // The twins found in place count their size as done: the progress ends at its total.
  EXPECT_EQ(state_->completed_bytes, state_->total_bytes.load());
}

TEST_F(BatchDownload, TotalsAndPhasesWhileItRuns) {
  std::vector<DownloadTask> tasks;
  std::optional<std::uint64_t> sizes[] = {11, std::nullopt, 30};
  for (int i = 0; i < 3; ++i) {
    auto name = "/t" + std::to_string(i);
    server_.on("GET", name, FakeReply::stalling("body of " + name, 2));
    tasks.push_back(task_for(server_.url(name), dir_ / name.substr(1), "body of " + name));
    tasks.back().size_bytes = sizes[i];
  }
  state_->completed_tasks = 7;  // from an earlier call with this state
  auto running = start(tasks);
  ASSERT_TRUE(server_.wait_for_stall(3));
  EXPECT_EQ(state_->phase(), DownloadPhase::DownloadFiles);
  EXPECT_EQ(state_->total_tasks, 3u);
  EXPECT_EQ(state_->total_bytes, 41u);
  EXPECT_EQ(state_->completed_tasks, 0u);
  server_.release_stalled();
  ASSERT_TRUE(running.get());
  EXPECT_EQ(state_->completed_tasks, 3u);
  EXPECT_EQ(state_->completed_bytes, 3u * 11);
}

TEST_F(BatchDownload, UnknownTasksAreTypedByHostAndABadUrlEndsTheCallBeforeAnyRequest) {
  struct Case {
    std::string url;
    DownloadTaskType given;
    std::expected<DownloadTaskType, std::string> inferred;
  } cases[] = {
      {"https://cdn.test/data/x.jar", DownloadTaskType::Unknown, DownloadTaskType::ModrinthMod},
      {"https://CDN.test/data/x.jar", DownloadTaskType::Unknown, DownloadTaskType::ModrinthMod},
      {"https://assets.test/ab/abcd", DownloadTaskType::Unknown, DownloadTaskType::Assets},
      {"https://libraries.test/a.jar", DownloadTaskType::Unknown, DownloadTaskType::Libraries},
      {"https://libraries.test:8443/a.jar", DownloadTaskType::Unknown, DownloadTaskType::Unknown},
      {"https://elsewhere.test/a.jar", DownloadTaskType::Unknown, DownloadTaskType::Unknown},
      {"https://cdn.test/x.jar", DownloadTaskType::BeatThis, DownloadTaskType::BeatThis},
      {"not a url", DownloadTaskType::Unknown, std::unexpected("relative URL without a base")},
      {"not a url", DownloadTaskType::VersionInfo, DownloadTaskType::VersionInfo},
  };
  for (const auto& c : cases) {
    DownloadTask task{c.url, dir_ / "x", std::nullopt, Checksum::none(), c.given};
    auto type = infer_task_type(task, hosts_);
    if (c.inferred) {
      ASSERT_TRUE(type) << c.url;
      EXPECT_EQ(*type, *c.inferred) << c.url;
    } else {
      ASSERT_FALSE(type) << c.url;
      EXPECT_EQ(type.error(), (DownloadError{DownloadError::Kind::UrlParse, c.inferred.error()}));
    }
  }

  auto result = download(
      {task_for(server_.url("/a"), dir_ / "a", "a"), task_for("not a url", dir_ / "b", "b")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DownloadError::Kind::UrlParse);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(state_->phase(), DownloadPhase::VerifyExistingFiles);
}

TEST_F(BatchDownload, SpeedLimitHoldsTheTransferNearTheConfiguredBytesPerSecond) {
  constexpr std::uint64_t kLimit = 512 * 1024;
  std::string body(3 * kLimit, 'x');
  server_.on("GET", "/big", FakeReply::text(body));
  config::DownloadConfig config;
  config.max_download_speed = kLimit;
  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(download({task_for(server_.url("/big"), dir_ / "big", body)}, config));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  double rate = static_cast<double>(body.size()) / seconds;
  // A busy machine only slows the transfer; the lower bound is loose enough for that and still
  // catches a limit applied to the wrong measure (a window's sum throttles to a small fraction).
  EXPECT_GT(rate, 0.25 * kLimit) << seconds << " s";
  EXPECT_LT(rate, 1.3 * kLimit) << seconds << " s";
}

TEST_F(BatchDownload, AStopEndsTheCallAndLeavesNoPartialFile) {
  // A small body is kept in memory until it is whole, a large one written as it comes.
  std::size_t stalls = 0;
  for (std::size_t size : {100'000, 2'000'000}) {
    server_.on("GET", "/slow", FakeReply::stalling(std::string(size, 's'), 5000));
    std::stop_source stop;
    auto running = start({task_for(server_.url("/slow"), dir_ / "slow", "")}, {}, stop.get_token());
    ASSERT_TRUE(server_.wait_for_stall(++stalls)) << size;
    if (size > 1'000'000) {
      // The first bytes reach the ".part" file soon after the server has sent them.
      EXPECT_TRUE(
          brask::testing::eventually([&] { return std::filesystem::exists(dir_ / "slow.part"); }));
    }
    stop.request_stop();
    // A stop wakes the transfers at once; the bound only turns a lost wake-up into a failure.
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << size;
    auto result = running.get();
    ASSERT_FALSE(result) << size;
    EXPECT_EQ(result.error().kind, DownloadError::Kind::Aborted) << size;
    EXPECT_TRUE(files_below(dir_.path()).empty()) << size;
  }
}

}  // namespace
}  // namespace brask::download
