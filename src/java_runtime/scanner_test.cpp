// Discovery: the places, their order, duplicates, the bounded walks, and probes side by side.
#include "java_runtime/scanner.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_jdk.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::java_runtime {
namespace {

namespace fs = std::filesystem;
using brask::testing::FakeJdk;
using brask::testing::make_fake_jdk;
using brask::testing::modern_jdk;

// A machine laid out below a temporary folder: the system folders under `root`, a home, a
// JAVA_HOME, two PATH entries and the launcher's runtime folder.
class MachineTree : public ::testing::Test {
 protected:
  // The fake is returned canonical because the tests compare it with the runtime paths a scan
  // reports.
  fs::path jdk(const std::string& where, FakeJdk fake) {
    return fs::canonical(make_fake_jdk(dir_.path() / where, fake));
  }
  // The places are given in SearchPlaces field order: java_home, path, home, root, xdg_data_home.
  // The short timeout lets the hanging fakes of later tests give up quickly.
  ScanOptions options() const {
    ScanOptions options;
    options.places = {java_home_, path_, dir_ / "home", dir_ / "root", xdg_};
    options.limits.timeout = std::chrono::milliseconds(500);
    return options;
  }
  // This uses EXPECT rather than ASSERT, since the function returns a value. A failed scan then
  // yields an empty list, and the caller's comparison shows the difference.
  std::vector<fs::path> found(const std::vector<fs::path>& managed = {}) {
    auto runtimes = scan_java_runtimes({}, managed, options());
    EXPECT_TRUE(runtimes);
    std::vector<fs::path> paths;
    for (const auto& runtime : runtimes.value_or(std::vector<JavaRuntime>{})) {
      paths.push_back(runtime.path);
    }
    return paths;
  }
  // A relative target such as "java-17-b" resolves against the folder that holds the link.
  void link(const std::string& target, const std::string& where) {
    fs::create_directories((dir_ / where).parent_path());
    fs::create_directory_symlink(target, dir_ / where);
  }

  brask::testing::TempDir dir_;
  std::optional<std::string> java_home_;
  std::optional<std::string> path_;
  std::optional<fs::path> xdg_;
};

// Checks that discovery covers every place in its fixed order and keeps each installation once.
// The result order follows discovery even when a probe answers late.
TEST_F(MachineTree, EveryPlaceInItsOrderEachInstallationOnce) {
  brask::testing::LogCapture logs;
  // Answers last although found first: the order is discovery's, not the probes'.
  auto slow = modern_jdk("22.0.1", "Oracle Corporation");
  slow.prelude = "sleep 0.3\n";
  auto custom = jdk("custom-home", slow);
  // JAVA_HOME names the folder, and add_java_home looks for bin/java below it.
  java_home_ = (dir_ / "custom-home").string();
  auto jre21 = jdk("root/usr/lib64/jvm/jre-21", modern_jdk("21.0.2", "Oracle Corporation"));
  fs::create_directories(dir_ / "path-a");
  fs::create_directories(dir_ / "path-b");
  // path-b/java links to the jre-21 fake. Its canonical path is therefore taken at PATH's place,
  // and the later walk of usr/lib64/jvm yields a duplicate that canonical_unique drops. This is
  // why jre21 comes before jvm17 below.
  fs::create_symlink(jre21, dir_ / "path-b" / "java");
  // The "::" gives an empty entry, which is skipped. path-a holds no java, so its candidate fails
  // to canonicalize, which the debug line checked below shows.
  path_ = (dir_ / "path-a").string() + "::" + (dir_ / "path-b").string();

  auto jvm17 = jdk("root/usr/lib/jvm/java-17-b", modern_jdk("17.0.9", "Debian"));
  auto jvm11 = jdk("root/usr/lib/jvm/java-11-a", modern_jdk("11.0.21", "Red Hat, Inc."));
  link("java-17-b", "root/usr/lib/jvm/default-java");
  // The .jinfo entry is a file, not a folder, so sub_folders leaves it out.
  brask::testing::write_text(dir_ / "root/usr/lib/jvm/.java-17-b.jinfo", "");
  auto java8 = jdk("root/usr/java/jdk1.8.0_392", modern_jdk("1.8.0_392", "Oracle", "i386"));
  // zulu-jdk-17 passes the *jdk* filter and opt/java the java* one. The *jdk* pass runs first, so
  // zulu precedes openjdk.
  auto zulu = jdk("root/opt/zulu-jdk-17", modern_jdk("17.0.10", "Azul Systems, Inc.", "aarch64"));
  auto openjdk = jdk("root/opt/java/openjdk", modern_jdk("21.0.1", "Eclipse Adoptium"));
  // opt/other matches neither name filter and must not be found.
  jdk("root/opt/other", modern_jdk("17.0.1", "Nobody"));
  auto sdkman = jdk("home/.sdkman/candidates/java/17.0.8-tem", modern_jdk("17.0.8", "Temurin"));
  link("17.0.8-tem", "home/.sdkman/candidates/java/current");
  auto idea = jdk("home/.jdks/corretto-11", modern_jdk("11.0.22", "Amazon.com Inc."));
  // The official game launcher's runtimes, in HOME and in XDG_DATA_HOME.
  auto official = jdk("home/.minecraft/runtime/java-runtime-gamma/linux/java-runtime-gamma",
                      modern_jdk("17.0.8", "Microsoft"));
  auto xdg = jdk("xdg/.minecraft/runtime/jre-legacy/linux/jre-legacy",
                 modern_jdk("1.8.0_51", "Oracle Corporation"));
  xdg_ = dir_ / "xdg";
  auto managed = jdk("data/runtime/linux_amd64/jre-legacy", modern_jdk("1.8.0_402", "Oracle"));

  // default-java comes first in name order and leads to java-17-b, which is then not walked
  // again; the link named "current" likewise.
  EXPECT_EQ(found({dir_ / "data/runtime"}),
            (std::vector<fs::path>{custom, jre21, jvm17, jvm11, java8, zulu, openjdk, sdkman, idea,
                                   official, xdg, managed}));
  // The 14 candidates are the 12 runtimes plus path-a/java and path-b/java. The second visits to
  // java-17-b and 17.0.8-tem add nothing, because their canonical folders were already walked with
  // the same depth.
  EXPECT_EQ(logs.count(log::Level::Debug, "java_runtime::scanner", "Found 14 Java candidates"), 1u);
  EXPECT_EQ(logs.count(log::Level::Debug, "java_runtime::scanner",
                       "Cannot canonicalize " + (dir_ / "path-a/java").string() +
                           ": No such file or directory (os error 2)"),
            1u);
}

// Each JAVA_HOME case comes with its expected candidate count: unset, empty, a folder without
// bin/java, and a real fake.
TEST_F(MachineTree, JavaHomeAndPathAddOnlyWhatTheyName) {
  const std::pair<std::optional<std::string>, size_t> homes[] = {
      {std::nullopt, 0}, {"", 0}, {(dir_ / "no-bin").string(), 0}, {(dir_ / "jdk").string(), 1}};
  fs::create_directories(dir_ / "no-bin");
  make_fake_jdk(dir_ / "jdk", modern_jdk("17.0.2", "Debian"));
  for (const auto& [home, count] : homes) {
    // root names a folder that holds nothing, so only JAVA_HOME can add a candidate.
    SearchPlaces places{home, std::nullopt, std::nullopt, dir_ / "root", std::nullopt};
    EXPECT_EQ(gather_java_candidates(places, {}, {}).size(), count) << home.value_or("(unset)");
  }
  // PATH entries are taken as they are; missing files are dropped later.
  SearchPlaces places{std::nullopt, "/a::/b:", std::nullopt, dir_ / "root", std::nullopt};
  // "/a::/b:" gives /a and /b; the empty entries between and after the colons are skipped.
  EXPECT_EQ(gather_java_candidates(places, {}, {}), (std::vector<fs::path>{"/a/java", "/b/java"}));
  // The fixture's JAVA_HOME and PATH are unset and its tree is empty, so the scan finds nothing.
  EXPECT_EQ(found(), std::vector<fs::path>{});
}

// Checks that the depth limits hold, that a folder reached again with more depth is rewalked, and
// that link loops end.
TEST_F(MachineTree, WalksAreBoundedAndLinkLoopsEnd) {
  // Four levels below the runtime folder is found, five is not.
  auto four =
      jdk("runtime/java-runtime-gamma/linux/java-runtime-gamma", modern_jdk("17.0.8", "Microsoft"));
  // runtime/a/b/c/d is one level too deep. add_runtime_dir reaches d with depth 0 and returns
  // before looking for bin/java.
  jdk("runtime/a/b/c/d", modern_jdk("17.0.9", "Microsoft"));
  // Below /opt the matching entries are walked three levels: opt/jdks/x/y is found.
  auto opt = jdk("root/opt/jdks/vendor/jdk-21", modern_jdk("21.0.2", "SAP SE"));
  // jdks gets depth 3, so a gets 2, b gets 1 and c gets 0, and c is never examined.
  jdk("root/opt/jdks/a/b/c", modern_jdk("21.0.3", "SAP SE"));
  // A folder first met through a link with less depth left is walked again from higher up.
  link("../jdk-b", "root/opt/jdk-a/b");
  auto again = jdk("root/opt/jdk-b/x/y", modern_jdk("11.0.2", "SAP SE"));
  // Loops of links.
  link(".", "root/opt/jdk-loop/self");
  link("..", "root/opt/jdk-loop/deeper/up");
  link("../../..", "root/opt/jdk-loop/deeper/x/back");
  // Each of these links leads back to a folder already walked with at least as much depth, or is
  // met with no depth left, so the walks stop. java-everything makes the java* pass revisit all of
  // opt and add nothing.
  link((dir_ / "root/opt").string(), "root/opt/java-everything");
  // again and opt come from the *jdk* pass, with jdk-b sorting before jdks. four comes from the
  // managed folder, which is gathered last.
  EXPECT_EQ(found({dir_ / "runtime"}), (std::vector<fs::path>{again, opt, four}));
}

// Six hanging fakes, one silent fake without a release file and one good fake are probed eight at
// a time.
TEST_F(MachineTree, ProbesThatFailDoNotHoldTheScan) {
  auto hangs = modern_jdk("17.0.9", "Debian");
  hangs.behaviour = FakeJdk::Behaviour::hangs;
  auto silent = modern_jdk("21.0.1", "Debian");
  silent.behaviour = FakeJdk::Behaviour::silent;
  silent.release.reset();
  // hangs-0 to hangs-5 sort before silent and z-good, so the good fake is discovered last.
  for (int i = 0; i < 6; ++i) jdk("root/usr/lib/jvm/hangs-" + std::to_string(i), hangs);
  jdk("root/usr/lib/jvm/silent", silent);
  auto good = jdk("root/usr/lib/jvm/z-good", modern_jdk("21.0.2", "Debian"));

  auto options = this->options();
  options.parallel = 8;
  auto started = std::chrono::steady_clock::now();
  auto runtimes = scan_java_runtimes({}, {}, options);
  // With eight probes side by side, the six timeouts run together instead of adding up.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
      << "the hung probes wait side by side";
  ASSERT_TRUE(runtimes);
  ASSERT_EQ(runtimes->size(), 7u) << "the silent one without release file is dropped";
  // The test expects a hung probe to stay in the list as an invalid runtime that still carries
  // major version 17.
  EXPECT_FALSE((*runtimes)[0].is_valid);
  EXPECT_EQ((*runtimes)[0].major_version, 17u);
  EXPECT_EQ((*runtimes)[6].path, good);
  EXPECT_TRUE((*runtimes)[6].is_valid);
}

// Checks that a stop request during a probe makes the scan return Aborted. The fake touches
// "started" before hanging, so the stopper thread requests the stop while that probe is under way.
// The 600 s timeout ensures that only the stop can end it.
TEST_F(MachineTree, StopEndsTheScanAndItsProbes) {
  auto hangs = FakeJdk{};
  hangs.behaviour = FakeJdk::Behaviour::hangs;
  hangs.prelude = "touch '" + (dir_ / "started").string() + "'\n";
  jdk("root/usr/lib/jvm/hangs", hangs);
  auto options = this->options();
  options.limits.timeout = std::chrono::seconds(600);
  std::stop_source stop;
  std::jthread stopper([&] {
    brask::testing::eventually([&] { return fs::exists(dir_ / "started"); });
    stop.request_stop();
  });
  auto runtimes = scan_java_runtimes({}, {}, options, stop.get_token());
  ASSERT_FALSE(runtimes);
  EXPECT_EQ(runtimes.error(),
            JavaRuntimeError::of(JavaRuntimeError::Kind::Aborted, std::string(kScanCancelled)));
}

TEST(SystemPlaces, ReadsTheEnvironmentThatIsUsable) {
  // PATH starts with a byte that is not valid UTF-8 and HOME is empty, so usable drops both. root
  // does not come from the environment and stays "/".
  std::map<std::string, std::string> env = {{"JAVA_HOME", "/opt/jdk"},
                                            {"PATH", "\xff/bin"},
                                            {"HOME", ""},
                                            {"XDG_DATA_HOME", "/home/me/.local/share"}};
  auto places = system_places([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  });
  EXPECT_EQ(places.java_home, "/opt/jdk");
  EXPECT_EQ(places.path, std::nullopt) << "not UTF-8";
  EXPECT_EQ(places.home, std::nullopt) << "empty";
  EXPECT_EQ(places.root, fs::path("/"));
  EXPECT_EQ(places.xdg_data_home, fs::path("/home/me/.local/share"));
}

}  // namespace
}  // namespace brask::java_runtime
