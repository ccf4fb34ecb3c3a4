// cmd_scan_java through the command path: display order, groups, the managed flag, the cache.
#include <gtest/gtest.h>

#include "java_runtime/plugin.hpp"
#include "support/command_harness.hpp"
#include "support/fake_jdk.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::java_runtime {
namespace {

namespace fs = std::filesystem;
using brask::testing::FakeJdk;
using brask::testing::make_fake_jdk;
using brask::testing::modern_jdk;
using std::chrono::seconds;

// SetUp registers the plugin, grants the command's capability and builds the app before it manages
// the data location and plugin state.
class ScanCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.register_plugin(make_java_runtime_plugin());
    // This capability string must match the name that scan() calls, or the command is refused.
    app_.set_capabilities({"plugin:java-runtime|cmd_scan_java"});
    app_.build();
    auto location = std::make_shared<folder::DataLocation>();
    location->root = dir_ / "data";
    location->runtime = dir_ / "data/runtime";
    app_.manage(location);
    auto state = std::make_shared<PluginState>();
    // The clock returns now_, so tests age the cache by moving now_ without sleeping.
    state->clock = [this] { return now_; };
    state->scan_options = [this] {
      ScanOptions options;
      // The lambda reads java_home_ on each scan, so a test can set it after SetUp. The first
      // place is JAVA_HOME and the fourth is the temp root.
      options.places = {java_home_, std::nullopt, std::nullopt, dir_ / "root", std::nullopt};
      return options;
    };
    app_.manage(state);
  }

  // A fake JDK below root/usr/lib/jvm that logs its runs.
  fs::path jdk(const std::string& where, FakeJdk fake) {
    fake.run_log = dir_ / "runs";
    return fs::canonical(make_fake_jdk(dir_ / where, fake));
  }
  shell::Answer scan() { return harness_.call("plugin:java-runtime|cmd_scan_java"); }
  size_t runs() const { return brask::testing::run_count(dir_ / "runs"); }

  brask::testing::TempDir dir_;
  // The clock starts at 1000 s, and later tests add to this value.
  std::chrono::steady_clock::time_point now_{seconds(1000)};
  std::optional<std::string> java_home_;
  shell::App app_;
  brask::testing::CommandHarness harness_{app_};
};

// Collects the version strings of a runtimes array in order, for comparing orderings.
std::vector<std::string> versions(const Json& runtimes) {
  std::vector<std::string> out;
  for (const auto& runtime : runtimes) out.push_back(runtime["version"]);
  return out;
}

TEST_F(ScanCommand, SortedForDisplayAndGroupedByMajor) {
  jdk("root/usr/lib/jvm/a", modern_jdk("17.0.10", "Debian"));
  jdk("root/usr/lib/jvm/b", modern_jdk("21.0.2", "Oracle Corporation"));
  auto second = jdk("root/usr/lib/jvm/c", modern_jdk("17.0.9", "Eclipse Adoptium"));
  auto first = jdk("root/usr/lib/jvm/0-first", modern_jdk("17.0.9", "Amazon.com Inc."));
  jdk("root/usr/lib/jvm/e", modern_jdk("1.8.0_392", "Oracle Corporation", "x86"));

  auto answer = scan();
  ASSERT_TRUE(answer) << answer.error();
  // Majors run from highest to lowest. Within 17, versions compare numerically, since 17.0.9
  // precedes 17.0.10, which a text comparison would reverse.
  EXPECT_EQ(versions((*answer)["runtimes"]),
            (std::vector<std::string>{"21.0.2", "17.0.9", "17.0.9", "17.0.10", "1.8.0_392"}));
  // Equal versions are ordered by path, so 0-first comes before c.
  EXPECT_EQ((*answer)["runtimes"][1]["path"], first.string()) << "equal versions by path";
  EXPECT_EQ((*answer)["runtimes"][2]["path"], second.string());
  const auto& groups = (*answer)["groups"];
  // Groups ascend by major, 8, 17 and 21, the opposite of the display list.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]["major_version"], 8);
  EXPECT_EQ(groups[1]["major_version"], 17);
  EXPECT_EQ(versions(groups[1]["runtimes"]),
            (std::vector<std::string>{"17.0.9", "17.0.9", "17.0.10"}));
  // A runtime in a group is serialized exactly like its entry in the flat list.
  EXPECT_EQ(groups[2]["runtimes"][0], (*answer)["runtimes"][0]);
  EXPECT_EQ((*answer)["runtimes"][4]["arch"], "x86");
  // "Oracle Corporation" maps to the oracle vendor through the first vendor rule.
  EXPECT_EQ((*answer)["runtimes"][4]["vendor"], "oracle");
}

TEST_F(ScanCommand, KeptForThirtySeconds) {
  jdk("root/usr/lib/jvm/a", modern_jdk("17.0.8", "Debian"));
  auto first = scan();
  ASSERT_TRUE(first) << first.error();
  // The first scan probes the single fake once.
  EXPECT_EQ(runs(), 1u);

  jdk("root/usr/lib/jvm/b", modern_jdk("21.0.1", "Debian"));
  now_ += seconds(10);
  EXPECT_EQ(scan(), first);
  now_ += seconds(19);
  // At 29 s the cached answer still comes back, and fake b, added meanwhile, is not seen.
  EXPECT_EQ(scan(), first);
  EXPECT_EQ(runs(), 1u) << "no runtime was started again";

  // At exactly 30 s the cache has expired. The rescan probes a and b, bringing the run count to
  // three.
  now_ += seconds(1);
  auto again = scan();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["runtimes"].size(), 2u);
  EXPECT_EQ(runs(), 3u);
  now_ += seconds(29);
  // The cache age counts from the rescan at 1030 s, so 29 s later the answer is still cached.
  EXPECT_EQ(scan(), again) << "aged from the latest scan";
}

TEST_F(ScanCommand, RuntimesOfTheLauncherAreManagedHoweverReached) {
  auto managed =
      jdk("data/runtime/linux_amd64/java-runtime-gamma", modern_jdk("17.0.8", "Microsoft"));
  // JAVA_HOME points into the launcher's runtime folder, so the same installation is reached two
  // ways.
  java_home_ = (dir_ / "data/runtime/linux_amd64/java-runtime-gamma").string();
  jdk("root/usr/lib/jvm/system", modern_jdk("17.0.8", "Debian"));
  auto answer = scan();
  ASSERT_TRUE(answer) << answer.error();
  // The scan finds the managed runtime through JAVA_HOME and through the walk but lists it once.
  ASSERT_EQ((*answer)["runtimes"].size(), 2u) << "found through JAVA_HOME and the walk, once";
  EXPECT_EQ((*answer)["runtimes"][0]["path"], managed.string());
  EXPECT_EQ((*answer)["runtimes"][0]["is_managed"], true);
  EXPECT_EQ((*answer)["runtimes"][1]["is_managed"], false);
  // Two runs means the duplicate was probed only once.
  EXPECT_EQ(runs(), 2u);
}

TEST_F(ScanCommand, EmptyMachineAndPathsThatAreNotText) {
  auto empty = scan();
  ASSERT_TRUE(empty) << empty.error();
  // With no installations, both arrays are present and empty rather than missing.
  EXPECT_EQ(*empty, (Json{{"runtimes", Json::array()}, {"groups", Json::array()}}));

  brask::testing::LogCapture logs;
  // Moving 60 s forward passes the cache expiry, so the next call rescans.
  now_ += seconds(60);
  // This folder name holds a byte that is not valid UTF-8, so its path cannot be written as JSON
  // text.
  jdk("root/usr/lib/jvm/odd-\xff", modern_jdk("17.0.8", "Debian"));
  jdk("root/usr/lib/jvm/plain", modern_jdk("21.0.2", "Debian"));
  auto answer = scan();
  ASSERT_TRUE(answer) << answer.error();
  // Only the plain runtime is listed; the other is dropped from the answer.
  EXPECT_EQ(versions((*answer)["runtimes"]), std::vector<std::string>{"21.0.2"});
  // The dropped runtime is reported once as a warning under the scanner target.
  EXPECT_EQ(
      logs.count(log::Level::Warn, "java_runtime::scanner",
                 "Java runtime " + (dir_ / "root/usr/lib/jvm/odd-\xEF\xBF\xBD/bin/java").string() +
                     " is not listed: its path is not valid UTF-8"),
      1u);
}

}  // namespace
}  // namespace brask::java_runtime
