/*
 * Tests the completion markers and complete_game_files against fake download services that hold
 * one release. The marker test checks the freshness window and the accepted stamp format case by
 * case. The fixture lists the release's game files so its version file is stored, then deletes the
 * assets folder so that a check must fetch the asset index. Its request pins the clock to kNow and
 * picks a platform with no runtime on offer, so the Java part can only fail. The tests cover full
 * and skipped runs, one stale part, failed downloads, a sign-in page served as a library, and the
 * Java warning.
 */
#include "launch/complete.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "install/fabric.hpp"
#include "install/game_files.hpp"
#include "install/test_services.hpp"
#include "install/vanilla.hpp"
#include "shared/zip_archive.hpp"
#include "support/log_capture.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;
namespace fake_game = brask::testing::fake_game;
using brask::testing::read_text;
using brask::testing::write_text;

// A fixed clock value; every stamp below is written relative to it.
constexpr std::uint64_t kNow = 1'700'000'000;

TEST(CompletionMarkers, AreFreshForTenDaysToTheSecond) {
  brask::testing::TempDir dir;
  auto marker = dir.path() / kAssetsMarker;
  struct Case {
    std::string content;
    bool fresh;
  } cases[] = {
      {std::to_string(kNow), true},
      {std::to_string(kNow - 864'000), true},
      {std::to_string(kNow - 864'001), false},
      {"+" + std::to_string(kNow - 864'000), true},
      {std::to_string(kNow - 10) + "\n", false},
      {" " + std::to_string(kNow - 10), false},
      {"++" + std::to_string(kNow), false},
      {"-5", false},
      {std::to_string(kNow + 3600), false},  // stamped in the future
      {"", false},
      {"ok", false},
      {"99999999999999999999999", false},
  };
  // Trace: kNow - 864'000 is exactly ten days old (10 × 86'400 seconds) and still fresh, while one
  // second more is stale. A stamp ahead of kNow is not fresh. Neither is whitespace, a trailing
  // newline, any sign other than one leading plus, or a value too large for 64 bits.
  for (const auto& c : cases) {
    write_text(marker, c.content);
    EXPECT_EQ(completion_marker_is_fresh(marker, kNow), c.fresh) << "\"" << c.content << "\"";
  }
  // A missing file and a clock that cannot tell the time both count as not fresh.
  EXPECT_FALSE(completion_marker_is_fresh(dir.path() / "missing", kNow));
  write_text(marker, std::to_string(kNow));
  EXPECT_FALSE(completion_marker_is_fresh(marker, std::nullopt));

  // Writing stores the bare decimal seconds. With no time the write fails with "Incorrect system
  // time", and a missing parent folder makes it fail too.
  ASSERT_TRUE(write_completion_marker(marker, kNow + 1));
  EXPECT_EQ(read_text(marker), std::to_string(kNow + 1));
  EXPECT_EQ(write_completion_marker(marker, std::nullopt).error(), "Incorrect system time");
  EXPECT_FALSE(write_completion_marker(dir.path() / "no" / "folder" / "m", kNow));
}

class FileCompletionTest : public install::testing::WithFakeServices {
 protected:
  void SetUp() override {
    WithFakeServices::SetUp();
    // Listing the release's tasks stores its version file, which the checks later read.
    ASSERT_TRUE(install::game_download_tasks(fake_game::kRelease, dirs_));
    // The version file stays; the asset index that listing stored is for the checks to fetch.
    fs::remove_all(dirs_.assets);
    // The instance directory must exist for markers to be written into it.
    fs::create_directories(instance_);
  }

  // Every request points at the same instance and release; only the Java choice varies.
  FileCompletion request(bool mojang_java = false) {
    FileCompletion out;
    out.instance_dir = instance_;
    out.dirs = dirs_;
    out.runtime.minecraft = std::string(fake_game::kRelease);
    out.mojang_java = mojang_java;
    // Java runtimes would be installed under the test's data directory, never the machine's own.
    out.java_places = {data_.path(), data_.path() / "runtime", {}};
    out.java_places.platform.os_family = platform::OsFamily::Linux;
    out.java_places.platform.arch = platform::Arch::Aarch64;  // no runtime on offer
    // A pinned clock makes every written marker read exactly kNow.
    out.clock = [] { return std::optional<std::uint64_t>(kNow); };
    return out;
  }

  // Counts the requests the fake services have answered, used to prove that a skipped part makes
  // none.
  size_t requests() const { return services_.requests().size(); }

  brask::testing::TempDir data_;
  install::GameDirs dirs_ = install::game_directories(data_.path());
  fs::path instance_ = data_.path() / "instances" / "a";
  SharedLaunchStage stage_;
};

TEST_F(FileCompletionTest, StaleMarkersCheckEverythingAndFreshOnesSkipTheWork) {
  brask::testing::LogCapture log;
  // With no markers yet, both parts run and each stamps its marker with kNow.
  ASSERT_TRUE(complete_game_files(request(), stage_));
  EXPECT_EQ(read_text(instance_ / kAssetsMarker), std::to_string(kNow));
  EXPECT_EQ(read_text(instance_ / kLibrariesMarker), std::to_string(kNow));
  EXPECT_TRUE(
      fs::exists(dirs_.assets / "indexes" / (std::string(fake_game::kAssetIndex) + ".json")));
  EXPECT_TRUE(fs::exists(dirs_.libraries / "com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar"));
  auto event = stage_.to_json();
  EXPECT_EQ(event["job"], "CompleteFiles");
  // A count above zero shows that the downloads fed the progress the stage holds.
  EXPECT_GT(event["progress"]["completedTasks"].get<int>(), 0);
  for (const char* line :
       {"Checking and completing assets files", "Saving assets lock file",
        "Checking and completing libraries files", "Saving libraries lock file"}) {
    EXPECT_EQ(log.count(log::Level::Info, "launch::complete", line), 1u) << line;
  }
  // mojang_java defaults to false, so no Java marker appears.
  EXPECT_FALSE(fs::exists(instance_ / kJavaRuntimeMarker));

  // Within ten days: no request, no hashing, only the two notes.
  size_t before = requests();
  // The markers from the first run are fresh at the same kNow, so this run only logs the two
  // notes.
  ASSERT_TRUE(complete_game_files(request(), stage_));
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(log.count(log::Level::Info, "launch::complete",
                      "Found file \".brask-assets-ok\", no need to check assets files."),
            1u);
  EXPECT_EQ(log.count(log::Level::Info, "launch::complete",
                      "Found file \".brask-libraries-ok\", no need to check libraries files."),
            1u);
}

TEST_F(FileCompletionTest, OnlyTheStalePartRunsAndAFailureWritesNoMarker) {
  // A marker 60 seconds old is fresh, and one a second past ten days is stale: only the libraries
  // run.
  write_text(instance_ / kAssetsMarker, std::to_string(kNow - 60));
  write_text(instance_ / kLibrariesMarker, std::to_string(kNow - 864'001));
  ASSERT_TRUE(complete_game_files(request(), stage_));
  EXPECT_EQ(read_text(instance_ / kAssetsMarker), std::to_string(kNow - 60));
  EXPECT_EQ(read_text(instance_ / kLibrariesMarker), std::to_string(kNow));
  // The assets part was skipped, so the folder the fixture deleted is not recreated.
  EXPECT_FALSE(fs::exists(dirs_.assets / "indexes"));

  // The asset index is gone from its service, or a network's sign-in page answers in its place:
  // the launch fails naming the status, the page and the address (the version file is fine),
  // and neither a marker nor the page is stored.
  Json version = Json::parse(read_text(dirs_.versions / "1.20.1" / "1.20.1.json"));
  std::string index_url = version["assetIndex"]["url"];
  // The index address minus the service's base address gives the path to remove or override.
  std::string index_path = index_url.substr(services_.base_url().size());
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"gone", [&] { services_.remove(index_path); },
       "HTTP status client error (404 Not Found) for url (" + index_url + ")"},
      {"a sign-in page",
       [&] { services_.http().on("GET", index_path, brask::testing::FakeReply::sign_in_page()); },
       "the answer for url (" + index_url +
           ") is a web page (HTTP status 200 OK), not the expected file: a network sign-in page "
           "is the likely cause"},
  };
  // Each case removes the asset marker so the assets part runs again. It expects a Network error
  // whose message names the status or the page, and neither a marker nor an index left behind.
  for (const auto& c : cases) {
    fs::remove(instance_ / kAssetsMarker);
    c.arrange();
    auto failed = complete_game_files(request(), stage_);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().to_record(), Json({{"kind", "Network"}, {"message", c.message}}))
        << c.name;
    EXPECT_FALSE(fs::exists(instance_ / kAssetsMarker)) << c.name;
    EXPECT_FALSE(fs::exists(dirs_.assets / "indexes")) << c.name;
  }

  // A version file that is not there.
  auto broken = request();
  // An unknown version name has no version file, so loading fails with Io before any download.
  broken.runtime.minecraft = "9.9";
  EXPECT_EQ(complete_game_files(broken, stage_).error().kind, LaunchError::Kind::Io);
}

// Fabric's libraries come without a digest. A network that answers every address with its
// sign-in page must not leave that page behind as a library: the launch fails and writes no
// marker, and the next launch on a good network puts the real jars in place.
TEST_F(FileCompletionTest, ASignInPortalsPageIsNoLoaderLibrary) {
  // Installing the loader stores a version whose libraries come from the loader's maven path on
  // the fake services.
  ASSERT_TRUE(install::install_fabric(fake_game::kRelease, fake_game::kFabricLoader, data_.path()));
  auto fabric = request();
  fabric.runtime.mod_loader_type = instance::ModLoaderType::Fabric;
  fabric.runtime.mod_loader_version = std::string(fake_game::kFabricLoader);
  // A fresh asset marker keeps this test on the libraries part.
  write_text(instance_ / kAssetsMarker, std::to_string(kNow));
  const std::string game(fake_game::kRelease), loader(fake_game::kFabricLoader);
  const std::vector<std::string> libraries = {
      "net/fabricmc/fabric-loader/" + loader + "/fabric-loader-" + loader + ".jar",
      "net/fabricmc/intermediary/" + game + "/intermediary-" + game + ".jar"};
  std::vector<std::string> jars;
  // Each real jar is saved first, then an HTML page is served at its address instead.
  for (const auto& library : libraries) {
    auto served = services_.file("/fabric/maven/" + library);
    ASSERT_TRUE(served) << library;
    jars.push_back(*served);
    services_.put("/fabric/maven/" + library, "<html><body>Sign in to the network</body></html>",
                  "text/html");
  }
  auto refused = complete_game_files(fabric, stage_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, LaunchError::Kind::Network);
  EXPECT_FALSE(fs::exists(instance_ / kLibrariesMarker));
  // Neither page may end up under the library's path.
  for (const auto& library : libraries) {
    EXPECT_FALSE(fs::exists(dirs_.libraries / library)) << library;
  }

  // Restoring the real jars lets the next run succeed.
  for (size_t i = 0; i < libraries.size(); ++i) {
    services_.put("/fabric/maven/" + libraries[i], jars[i], "application/java-archive");
  }
  ASSERT_TRUE(complete_game_files(fabric, stage_));
  for (size_t i = 0; i < libraries.size(); ++i) {
    EXPECT_TRUE(read_text(dirs_.libraries / libraries[i]) == jars[i]) << libraries[i];
    // Opening the file as a zip archive confirms a real jar rather than the page.
    EXPECT_TRUE(shared::ZipArchive::open_file(dirs_.libraries / libraries[i])) << libraries[i];
  }
  EXPECT_EQ(read_text(instance_ / kLibrariesMarker), std::to_string(kNow));
}

// Both markers are fresh, so only the Java part runs. The install fails on the chosen platform,
// and the warning shows that error converted to Other's text "Unhandled Error".
TEST_F(FileCompletionTest, AJavaRuntimeThatCannotBeHadIsAWarningOnly) {
  write_text(instance_ / kAssetsMarker, std::to_string(kNow));
  write_text(instance_ / kLibrariesMarker, std::to_string(kNow));
  brask::testing::LogCapture log;
  ASSERT_TRUE(complete_game_files(request(true), stage_));
  EXPECT_EQ(log.count(log::Level::Warn, "launch::complete",
                      "Failed to ensure the Mojang-provided Java runtime: Unhandled Error"),
            1u);
  EXPECT_FALSE(fs::exists(instance_ / kJavaRuntimeMarker));

  // With a fresh Java marker, the part is skipped just like the others.
  write_text(instance_ / kJavaRuntimeMarker, std::to_string(kNow));
  ASSERT_TRUE(complete_game_files(request(true), stage_));
  EXPECT_EQ(log.count(log::Level::Info, "launch::complete",
                      "Found file \".java-runtime-ok\", no need to check Java runtime files."),
            1u);
}

}  // namespace
}  // namespace brask::launch
