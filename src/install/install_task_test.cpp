// The install task's choices between its steps: which Java it installs or runs the loader's
// installer with, what a failed step leaves, and when the marker is written. Whole installs
// through the launcher are in tests/e2e/install_task_test.cpp.
#include "install/install_task.hpp"

#include <gtest/gtest.h>

#include "install/test_services.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
namespace fake_game = brask::testing::fake_game;
using brask::testing::read_text;
using brask::testing::write_text;
using instance::ModLoaderType;

// The fake services' path of the runtime index; counting requests to it tells whether the game's
// own Java was installed.
constexpr const char* kRuntimeIndex =
    "/java/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

class InstallTask : public testing::WithFakeServices {
 protected:
  void SetUp() override {
    WithFakeServices::SetUp();
    auto root = dir_ / "data";
    places_.location.root = root;
    places_.location.instances = root / "instances";
    places_.location.runtime = root / "runtime";
    places_.location.temp = dir_ / "temp";
    places_.platform = platform::platform_info();
    // A machine without Java of its own.
    places_.java_scan.places = {std::nullopt, std::nullopt, std::nullopt, dir_ / "no-java",
                                std::nullopt};
    // The instance folder must exist for the marker write; the empty no-java folder is the only
    // place the Java scan is given, so no Java is found.
    fs::create_directories(places_.location.instances / "inst");
    fs::create_directories(dir_ / "no-java");
    reset_instance();
  }

  // Clears whatever a case changed and restores the fake release version under the id "inst".
  void reset_instance() {
    instance_ = {};
    instance_.id = "inst";
    instance_.config.name = "Test instance";
    instance_.config.runtime.minecraft = std::string(fake_game::kRelease);
  }

  // No stop token is passed, so the default one never asks to stop.
  std::expected<void, InstallError> install() {
    return run_install_task(config_, instance_, progress_, places_);
  }
  fs::path instance_file(std::string_view name) const {
    return places_.location.instances / "inst" / name;
  }
  // Whether the install marker file exists in the instance folder.
  bool marked() const { return fs::exists(instance_file(kInstallMarker)); }

  config::Config config_;
  instance::Instance instance_;
  InstallProgress progress_;
  InstallPlaces places_;
};

// The three cases run one after another on the same folders. Only preferring the game's Java with
// no own java_path fetches the runtime index, yet every case ends with InstallJava as the job and
// an "ok" marker.
TEST_F(InstallTask, TheGamesOwnJavaOnlyWhenPreferredAndTheInstanceNamesNone) {
  struct Case {
    bool prefer;
    std::optional<std::string> java_path;
    size_t index_requests;
  } cases[] = {{true, std::nullopt, 1}, {false, std::nullopt, 0}, {true, "/opt/own/java", 0}};
  for (const auto& c : cases) {
    config_.prefer_mojang_java = c.prefer;
    instance_.config.launch_config.java_path = c.java_path;
    // Requests are counted as a difference, because earlier cases already added to the total.
    size_t before = requests_to(kRuntimeIndex);
    ASSERT_TRUE(install()) << c.prefer;
    EXPECT_EQ(requests_to(kRuntimeIndex) - before, c.index_requests) << c.prefer;
    EXPECT_EQ(install_event_to_json(progress_.snapshot())["job"], "InstallJava");
    EXPECT_EQ(read_text(instance_file(kInstallMarker)), "ok");
  }
}

TEST_F(InstallTask, TheLanguageOnlyWhenTheSettingsAskForIt) {
  // Not preferring the game's Java keeps the Java step from fetching anything.
  config_.prefer_mojang_java = false;
  config_.language = "zh_cn";
  config_.accessibility.change_game_language = false;
  ASSERT_TRUE(install());
  EXPECT_FALSE(fs::exists(instance_file("options.txt")));
  // The second install runs over the first; only the change of the setting makes options.txt
  // appear.
  config_.accessibility.change_game_language = true;
  ASSERT_TRUE(install());
  EXPECT_EQ(read_text(instance_file("options.txt")), "lang:zh_cn\nforceUnicodeFont:true\n");
}

// A first install that fails leaves the instance not installed; a repair that fails (offline,
// say) leaves the marker of the install before it, so the instance still starts.
TEST_F(InstallTask, FailuresWriteNoMarkerAndKeepAnEarlierOne) {
  // With the game's Java not preferred, the Java step is skipped, so each failure comes from the
  // step its case sets up.
  config_.prefer_mojang_java = false;
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Json record;
  } cases[] = {
      {"unknown version",
       [&] { instance_.config.runtime.minecraft = "0.0.0"; },
       {{"kind", "VersionMetadataNotfound"}}},
      {"no Java for the loader's installer",
       [&] {
         // With no own java_path and no Java on the machine, finding a Java for the loader's
         // installer fails.
         instance_.config.runtime.mod_loader_type = ModLoaderType::Fabric;
         instance_.config.runtime.mod_loader_version = std::string(fake_game::kFabricLoader);
       },
       {{"kind", "NoSupportedJavaRuntime"}}},
      {"a loader without version",
       [&] {
         // An own java_path makes the case fail at the loader, where the missing loader version
         // yields InstanceBroken.
         instance_.config.launch_config.java_path = "/opt/own/java";
         instance_.config.runtime.mod_loader_type = ModLoaderType::Quilt;
       },
       {{"kind", "InstanceBroken"}}},
  };
  for (auto& c : cases) {
    // Each case runs once with no marker and once with an earlier one, which must be left as it
    // was.
    for (bool earlier : {false, true}) {
      reset_instance();
      fs::remove(instance_file(kInstallMarker));
      if (earlier) write_text(instance_file(kInstallMarker), "ok");
      c.arrange();
      auto result = install();
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().to_record(), c.record) << c.name;
      EXPECT_EQ(marked(), earlier) << c.name;
    }
  }
  // The unknown version left no version folder behind.
  EXPECT_FALSE(fs::exists(places_.location.root / "versions" / "0.0.0"));
}

TEST_F(InstallTask, TheInstanceIdIsCheckedBeforeAnythingIsFetched) {
  // Ids that climb out of or go deeper than the instances folder, and the empty id, are each
  // refused with Io.
  for (std::string id : {"..", "a/b", "", "../../elsewhere"}) {
    instance_.id = id;
    auto result = install();
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().kind, InstallError::Kind::Io) << id;
  }
  // No refused id sent a single request to the fake services.
  EXPECT_TRUE(services_.requests().empty());

  // A missing instance folder fails only where the marker is written.
  instance_.id = "gone";
  config_.prefer_mojang_java = false;
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, InstallError::Kind::Io);
  // The game's jar exists, so the download ran before the marker write failed.
  EXPECT_TRUE(fs::exists(places_.location.root / "versions" / fake_game::kRelease /
                         (std::string(fake_game::kRelease) + ".jar")));
}

// The stop is requested before the install starts; Aborted is expected whichever check sees it
// first.
TEST_F(InstallTask, AStopEndsTheInstallWithoutMarkerAndKeepsAnEarlierOne) {
  for (bool earlier : {false, true}) {
    fs::remove(instance_file(kInstallMarker));
    if (earlier) write_text(instance_file(kInstallMarker), "ok");
    std::stop_source stop;
    stop.request_stop();
    auto result = run_install_task(config_, instance_, progress_, places_, stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, InstallError::Kind::Aborted);
    EXPECT_EQ(marked(), earlier);
  }
}

}  // namespace
}  // namespace brask::install
