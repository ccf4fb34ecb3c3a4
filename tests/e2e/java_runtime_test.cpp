// cmd_scan_java through --headless: the places of a Linux machine, the launcher's own runtime
// folder, and the answer kept for the next call.
#include <gtest/gtest.h>

#include "launcher_run.hpp"
#include "support/fake_jdk.hpp"
#include "support/java_fixtures.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
using testing::call_line;

TEST(JavaScan, FindsTheMachinesAndTheLaunchersJavaAndKeepsTheAnswer) {
  testing::TempDir dir;
  auto runs = dir / "runs";
  // Each fake JDK logs its starts into the shared runs folder, so the number of starts can be
  // counted at the end. The returned path is canonical because the scan's answer paths are matched
  // against it.
  auto fake = [&](const std::string& where, testing::FakeJdk jdk) {
    jdk.run_log = runs;
    return fs::canonical(testing::make_fake_jdk(dir / where, jdk)).string();
  };
  auto java_home = fake("java-home", testing::modern_jdk("21.0.2", "Eclipse Adoptium"));
  auto ide = fake("home/.jdks/corretto-17", testing::modern_jdk("17.0.9", "Amazon.com Inc."));
  auto managed = fake("home/.brask/runtime/linux_amd64/java-runtime-gamma",
                      testing::modern_jdk("17.0.8", "Microsoft"));

  // JAVA_HOME is given the path as built, not the canonical one, and the scan must still report
  // the fake by its canonical path.
  auto env = testing::launcher_env(dir.path());
  env["JAVA_HOME"] = (dir / "java-home").string();
  // One process serves both calls, so the second scan can answer with what the first one kept.
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  launcher.write(call_line(1, "plugin:java-runtime|cmd_scan_java"));
  // The second call is sent only after the first answer arrives, so the two scans never overlap.
  ASSERT_TRUE(testing::wait_for_answer(launcher, 1)) << launcher.err();
  launcher.write(call_line(2, "plugin:java-runtime|cmd_scan_java"));
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  const Json& first = run.value(1);
  std::map<std::string, Json> by_path;
  // Indexes runtimes by path; if a path is repeated, the last entry wins.
  for (const auto& runtime : first["runtimes"]) by_path[runtime["path"]] = runtime;
  ASSERT_TRUE(by_path.contains(java_home)) << first.dump();
  ASSERT_TRUE(by_path.contains(ide));
  ASSERT_TRUE(by_path.contains(managed));
  // Only the fake inside the launcher's own runtime folder counts as managed; the IDE's folder
  // does not.
  EXPECT_EQ(by_path[managed]["is_managed"], true);
  EXPECT_EQ(by_path[ide]["is_managed"], false);
  // The vendor text "Eclipse Adoptium" is reported as the lowercase, underscore-joined
  // "eclipse_adoptium".
  EXPECT_EQ(by_path[java_home]["vendor"], "eclipse_adoptium");
  // The machine's own JDK, through PATH or /usr/lib/jvm.
  auto machine = by_path.find(testing::java_executable().string());
  ASSERT_NE(machine, by_path.end()) << first.dump();
  EXPECT_EQ(machine->second["is_valid"], true);
  EXPECT_EQ(machine->second["is_jdk"], true);

  // The second scan repeats the first answer exactly, and the fakes ran three times in total, so
  // the second scan started none of them.
  EXPECT_EQ(run.value(2), first);
  EXPECT_EQ(testing::run_count(runs), 3u) << "each fake started once, by the first scan";
}

}  // namespace
}  // namespace brask
