/*
 * Exercises the download plugin end to end through a command harness, against a local fake HTTP
 * server and a temporary data folder. The fixture roots a `folder::DataLocation` at the temporary
 * directory, registers the plugin, grants both commands and builds the app. Each test then starts
 * commands as futures, reads the answers, and checks the files on disk, the requests the server
 * saw, the log records and the messages counted per channel on the harness's recording outlet. The
 * cases cover refused arguments, downloads without a digest, web pages in place of files, deleted
 * instance folders, and a running job that is cancelled by its id.
 */
#include "download/plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "download/engine.hpp"
#include "download/test_support.hpp"
#include "folder/data_location.hpp"
#include "support/command_harness.hpp"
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

// Every spawn uses this task id unless told otherwise, so two spawns in one test collide on
// purpose, as the cancellation test needs.
constexpr const char* kId = "8d7f1b0e-3c1a-4c55-9d0b-2f1e6a7b9c10";

class DownloadPlugin : public ::testing::Test {
 protected:
  // The data folder must be managed before `build()`. Because it is rooted at `dir_`, the "inside
  // the data folder" refusals name `dir_.path()`.
  void SetUp() override {
    folder::DataLocation location;
    location.root = dir_.path();
    app_.manage(std::make_shared<folder::DataLocation>(location));
    app_.register_plugin(make_download_plugin());
    app_.set_capabilities(
        {"plugin:download|cmd_spawn_download_task", "plugin:download|cmd_cancel_download_task"});
    app_.build();
  }

  // Prefixes the plugin's command namespace and returns the future unresolved, so a test can keep
  // a job running while it sends further commands.
  std::future<shell::Answer> call(const std::string& command, Json args) {
    return harness_.start("plugin:download|" + command, std::move(args));
  }

  // Builds spawn arguments that pass every check: a URL on the fake server, a destination under
  // `dir_`, no digest and a label type. The channel is written as "__CHANNEL__:<n>", and
  // `outlet_->count(n)` counts the messages sent on it; for example, 1 gives "__CHANNEL__:1".
  Json spawn_args(const std::string& path, const std::string& file, int channel,
                  const std::string& id = kId) const {
    return {{"downloadTask",
             {{"url", server_.url(path)},
              {"file", (dir_ / file).string()},
              {"checksum", "None"},
              {"task_type", "ModrinthMod"}}},
            {"taskId", id},
            {"channel", "__CHANNEL__:" + std::to_string(channel)}};
  }

  // Members are built in declaration order, so the environment is set before the server and the
  // app exist. `harness_` is given `app_`, which is declared before it, and `outlet_` points into
  // `harness_`.
  brask::testing::ScopedEnv env_{brask::testing::ScopedEnv::without_proxies()};
  brask::testing::TempDir dir_;
  FakeHttp server_;
  shell::App app_;
  brask::testing::CommandHarness harness_{app_};
  brask::testing::RecordingOutlet* outlet_ = &harness_.outlet();
};

// Each case changes one field of otherwise valid arguments. The answer must be an error naming
// that argument, and the test then checks that no request reached the server and no progress
// message was sent.
TEST_F(DownloadPlugin, RefusesUnsafeTasksBeforeAnythingStarts) {
  struct Case {
    std::string key;
    Json value;
    std::string reason;
  } cases[] = {
      {"/file", "relative/mod.jar",
       "the destination must be an absolute path without \"..\" components: relative/mod.jar"},
      {"/file", (dir_ / ".." / "escape.jar").string(),
       "the destination must be an absolute path without \"..\" components: " +
           (dir_ / ".." / "escape.jar").string()},
      {"/url", "file:///etc/passwd", "the URL must be an http or https URL: file:///etc/passwd"},
      {"/checksum", "Sha1", "invalid type: unit variant, expected newtype variant"},
      {"/taskId", "not-a-uuid", ""},
      {"/file", "/etc/brask-escape.jar",
       "the destination must be inside the data folder " + dir_.path().string() +
           ": /etc/brask-escape.jar"},
      {"/file", (dir_ / "out" / "passwd").string(),
       "the destination must be inside the data folder " + dir_.path().string() + ": " +
           (dir_ / "out" / "passwd").string()},
      {"/file", (dir_ / "pipe").string(),
       "the destination exists and is not a regular file: " + (dir_ / "pipe").string()},
  };
  // A link inside the data folder that leads out of it, and a pipe in a file's place.
  std::filesystem::create_symlink("/etc", dir_ / "out");
  // The named pipe gives the "exists and is not a regular file" case. The symlink `out` to /etc,
  // made just above, makes `dir_/out/passwd` lie inside the folder by its spelling but outside it
  // once resolved.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  for (const auto& c : cases) {
    Json args = spawn_args("/mod.jar", "mod.jar", 1);
    // `taskId` sits at the top level and the other keys inside `downloadTask`; for example, "/url"
    // becomes "/downloadTask/url" before the pointer assignment.
    std::string pointer = c.key == "/taskId" ? c.key : "/downloadTask" + c.key;
    args[Json::json_pointer(pointer)] = c.value;
    auto answer = call("cmd_spawn_download_task", args).get();
    ASSERT_FALSE(answer) << c.key;
    std::string key = c.key == "/taskId" ? "taskId" : "downloadTask";
    // This is a prefix check only. For `taskId` the reason is empty, so only the "invalid args
    // `taskId` …" prefix is required.
    EXPECT_TRUE(answer.error().get<std::string>().starts_with(
        "invalid args `" + key + "` for command `cmd_spawn_download_task`: " + c.reason))
        << answer.error();
  }
  // Refusals happen before any transfer: the server saw nothing and channel 1 got no progress
  // message.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(outlet_->count(1), 0u);
}

TEST_F(DownloadPlugin, AFileWithoutADigestIsSavedButSaidToGoUnchecked) {
  brask::testing::LogCapture logs;
  // Counts exact Warn records of target "download" for one file, so each download's warning is
  // told apart by its path.
  auto unchecked_line = [&](const std::string& file) {
    return logs.count(
        log::Level::Warn, "download",
        "Downloaded " + (dir_ / file).string() + " without a digest: its content went unchecked");
  };
  // A real zip archive, so the digest-less content passes the archive check that the web-page test
  // shows refusing plain text.
  std::string jar = brask::testing::JarBuilder().add("a/B.class", "code").bytes();
  server_.on("GET", "/mod.jar", FakeReply::text(jar));
  auto unchecked = call("cmd_spawn_download_task", spawn_args("/mod.jar", "a.jar", 1)).get();
  ASSERT_TRUE(unchecked) << unchecked.error();
  EXPECT_EQ(brask::testing::read_text(dir_ / "a.jar"), jar);
  EXPECT_EQ(unchecked_line("a.jar"), 1u);

  Json checked = spawn_args("/mod.jar", "b.jar", 2);
  // The object form of the checksum carries the digest. With it, the same bytes are saved and no
  // unchecked warning is logged for b.jar.
  checked["downloadTask"]["checksum"] = {{"Sha1", testing::sha1_of(jar)}};
  ASSERT_TRUE(call("cmd_spawn_download_task", checked).get());
  EXPECT_EQ(brask::testing::read_text(dir_ / "b.jar"), jar);
  EXPECT_EQ(unchecked_line("b.jar"), 0u);
}

// A hotel's network answers every address with its sign-in page: a catalogue file without a
// digest (the page sends "None" for a file the catalogue lists without one), whatever size it
// announces, fails naming the page, and the file that was there stays byte for byte. A digest-less
// jar that is no web page and no zip archive is refused too.
TEST_F(DownloadPlugin, AWebPageIsNeverKeptAsACatalogueFile) {
  FakeReply page = FakeReply::text(std::string(testing::kHotelPage));
  page.content_type = "text/html; charset=utf-8";
  // The wildcard serves the sign-in page for every path except /text.jar, whose specific reply the
  // expected error for that case shows being served.
  server_.on("GET", "*", page);
  server_.on("GET", "/text.jar", FakeReply::text("not an archive"));
  auto page_error = [&](const std::string& path) {
    return Json{{"kind", "Network"},
                {"message", "the answer for url (" + server_.url(path) +
                                ") is a web page (HTTP status 200 OK), not the expected file: a "
                                "network sign-in page is the likely cause"}};
  };
  // `size` is JSON null (no size announced) or a number either above or below the page's length,
  // so the announced size must not affect the verdict.
  struct Case {
    std::string path;
    std::string file;
    std::string type;
    Json size;
    Json error;
  } cases[] = {
      {"/mod.jar", "mods/mod.jar", "ModrinthMod", nullptr, page_error("/mod.jar")},
      {"/mod.jar", "mods/mod.jar", "CurseforgeMod", 5000, page_error("/mod.jar")},
      {"/mod.jar", "mods/mod.jar", "CurseforgeMod", 10, page_error("/mod.jar")},
      {"/pack.zip", "resourcepacks/pack.zip", "ModrinthMod", nullptr, page_error("/pack.zip")},
      {"/shaders.zip", "shaderpacks/shaders.zip", "CurseforgeMod", 99, page_error("/shaders.zip")},
      {"/text.jar", "mods/text.jar", "ModrinthMod", nullptr,
       Json{{"kind", "Network"},
            {"message", server_.url("/text.jar") +
                            " answered something that is not a zip archive, so it was not kept "
                            "as text.jar"}}},
  };
  // Each destination already holds a valid archive. After each failure it must be unchanged byte
  // for byte, and no part file may remain beside it.
  std::string old = brask::testing::JarBuilder().add("old/Mod.class", "old code").bytes();
  // A fresh channel per case keeps each case's progress messages apart.
  int channel = 1;
  for (const auto& c : cases) {
    auto file = dir_ / c.file;
    std::filesystem::create_directories(file.parent_path());
    brask::testing::write_text(file, old);
    Json args = spawn_args(c.path, c.file, channel++);
    args["downloadTask"]["task_type"] = c.type;
    // Writing null here yields an absent `size_bytes`, which the task reader accepts.
    args["downloadTask"]["size_bytes"] = c.size;
    auto answer = call("cmd_spawn_download_task", args).get();
    ASSERT_FALSE(answer) << c.file << " " << c.size;
    EXPECT_EQ(answer.error(), c.error) << c.file << " " << c.size;
    EXPECT_TRUE(brask::testing::read_text(file) == old) << c.file << " " << c.size;
    EXPECT_FALSE(std::filesystem::exists(part_path(file))) << c.file;
  }
}

// An instance deleted a moment before the download: the download fails as a deletion during it
// does, and the instance's folder is not made again.
TEST_F(DownloadPlugin, ADownloadIntoADeletedInstanceFailsAndMakesNoFolder) {
  server_.on("GET", "/mod.jar", FakeReply::text("jar"));
  std::filesystem::create_directories(dir_ / "instances" / "kept");
  struct Case {
    std::string file;
    // Null stands for success; a record is the expected error.
    Json answer;  // null: done
  } cases[] = {
      {"instances/gone/mods/mod.jar",
       Json{{"kind", "Io"},
            {"message", (dir_ / "instances/gone/mods/mod.jar").string() +
                            ": No such file or directory (os error 2)"}}},
      // The file's own folder is made in an instance that is there.
      {"instances/kept/mods/mod.jar", nullptr},
  };
  int channel = 1;
  for (const auto& c : cases) {
    Json args = spawn_args("/mod.jar", c.file, channel++);
    // `Unknown` is one of the types the batch downloader treats differently from the labels.
    args["downloadTask"]["task_type"] = "Unknown";
    auto answer = call("cmd_spawn_download_task", args).get();
    // Success means the file is written, and the missing `mods` folder of the kept instance was
    // made.
    if (c.answer.is_null()) {
      ASSERT_TRUE(answer) << c.file << ": " << answer.error();
      EXPECT_EQ(brask::testing::read_text(dir_ / c.file), "jar");
      continue;
    }
    ASSERT_FALSE(answer) << c.file;
    EXPECT_EQ(answer.error(), c.answer) << c.file;
  }
  // The failed case must not recreate the deleted instance. Only one request reached /mod.jar,
  // which was the kept case, so the deleted case failed before requesting.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "instances" / "gone"));
  EXPECT_EQ(server_.requests_to("/mod.jar").size(), 1u);
}

TEST_F(DownloadPlugin, AnIdentifierInUseIsRefusedAndItsCancelReachesTheRunningJob) {
  brask::testing::LogCapture logs;
  // Cancelling an id with no running job answers null and logs nothing.
  auto unknown = call("cmd_cancel_download_task", {{"taskId", kId}}).get();
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, nullptr);
  EXPECT_TRUE(logs.records().empty());

  server_.on("GET", "/first.jar", FakeReply::stalling("first", 2));
  server_.on("GET", "/second.jar", FakeReply::text("second"));
  auto first = call("cmd_spawn_download_task", spawn_args("/first.jar", "first.jar", 1));
  // Waits until the server holds the first request open, so the job is known to be mid-transfer.
  ASSERT_TRUE(server_.wait_for_stall(1));
  // A second download under the same id could never be cancelled by it: it is refused unstarted.
  auto second = call("cmd_spawn_download_task", spawn_args("/second.jar", "second.jar", 2)).get();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(),
            Json(fmt::format("invalid args `taskId` for command `cmd_spawn_download_task`: a "
                             "download under this task id is running already: {}",
                             kId)));
  // The refused duplicate sent no request of its own.
  EXPECT_EQ(server_.requests().size(), 1u);
  // The reporter's first message goes out from a thread of its own, as soon as it runs; a job
  // cancelled before that thread ran would end its reporter before any message.
  ASSERT_TRUE(brask::testing::eventually([&] { return outlet_->count(1) >= 1; }))
      << "the first progress message goes out while the job runs";

  // The cancel answers, then the first job must end within 10 s as an `Aborted` error.
  ASSERT_TRUE(call("cmd_cancel_download_task", {{"taskId", kId}}).get());
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  auto cancelled = first.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error()["kind"], "Aborted");
  EXPECT_TRUE(cancelled.error()["message"].get<std::string>().ends_with(" was cancelled"));
  // Collects the download warnings in order, so the test checks both their order and that no
  // others were logged.
  std::vector<std::string> warnings;
  for (const auto& r : logs.records()) {
    if (r.level == log::Level::Warn && r.target == "download") warnings.push_back(r.message);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Cancelling installation!", "Installation cancelled"}));
  // The cancelled job leaves no file, and the refused one left neither a file nor a part file.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "first.jar"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.jar"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.jar.part"));
  // Lets the server finish the held reply before the fixture is torn down.
  server_.release_stalled();
}

}  // namespace
}  // namespace brask::download
