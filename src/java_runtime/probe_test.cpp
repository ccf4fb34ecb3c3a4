// One candidate turned into a record: the probe's child process, the `release` file and what
// the record derives from both.
#include <gtest/gtest.h>

#include <chrono>

#include "java_runtime/inspect.hpp"
#include "java_runtime/probe_process.hpp"
#include "support/fake_jdk.hpp"
#include "support/java_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::java_runtime {
namespace {

namespace fs = std::filesystem;
using brask::testing::FakeJdk;
using brask::testing::make_fake_jdk;
using brask::testing::modern_jdk;
using Clock = std::chrono::steady_clock;

// A 300 ms timeout with the default output cap, for the probes meant to hang.
constexpr ProbeLimits kShort{std::chrono::milliseconds(300)};

// inspect_java_candidate expects a canonical path, and the expected homes are derived from it.
fs::path real_path(const fs::path& path) { return fs::canonical(path); }

// The fake's release file has only JAVA_VERSION, so its "17.0.8" wins while vendor and arch come
// from the probe. The fake's javac makes it a JDK, and with no managed folders it is not managed.
TEST(InspectJavaCandidate, ReleaseFileWinsTheProbeFillsTheGaps) {
  brask::testing::TempDir dir;
  auto jdk = modern_jdk("17.0.8", "Eclipse Adoptium", "amd64");
  jdk.release = "JAVA_VERSION=\"17.0.8\"\n";
  jdk.javac = true;
  auto java = real_path(make_fake_jdk(dir / "temurin-17", jdk));

  auto runtime = inspect_java_candidate(java, {});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->path, java);
  EXPECT_EQ(runtime->java_home, java.parent_path().parent_path());
  EXPECT_EQ(runtime->version, "17.0.8") << "the release file's, not 17.0.8+7";
  EXPECT_EQ(runtime->major_version, 17u);
  EXPECT_EQ(runtime->vendor, JavaVendor::eclipse_adoptium);
  EXPECT_EQ(runtime->arch, JavaArch::x64);
  EXPECT_TRUE(runtime->is_jdk);
  EXPECT_FALSE(runtime->is_managed);
  EXPECT_TRUE(runtime->is_valid);

  // The `jar` tool marks a JDK too; managed folders are matched on the home.
  fs::remove(java.parent_path() / "javac");
  // With neither javac nor jar in bin, the home no longer marks a JDK.
  EXPECT_FALSE(inspect_java_candidate(java, {})->is_jdk);
  brask::testing::write_text(java.parent_path() / "jar", "");
  EXPECT_TRUE(inspect_java_candidate(java, {})->is_jdk);
  // The temporary folder is an ancestor of the home, so the runtime counts as managed.
  EXPECT_TRUE(inspect_java_candidate(java, {dir.path()})->is_managed);
  EXPECT_FALSE(inspect_java_candidate(java, {dir / "temurin"})->is_managed)
      << "a folder matches by whole components";
}

// Without a release file or javac, the version comes from the quoted line, and "1.8.0_392" reduces
// to major 8.
TEST(InspectJavaCandidate, OldRuntimeWithoutReleaseFile) {
  brask::testing::TempDir dir;
  FakeJdk jdk;
  jdk.properties = {{"java.vendor", "Oracle Corporation"}, {"os.arch", "x86"}};
  jdk.version_line = "java version \"1.8.0_392\"";
  auto java = real_path(make_fake_jdk(dir / "jre8", jdk));
  auto runtime = inspect_java_candidate(java, {});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->version, "1.8.0_392");
  EXPECT_EQ(runtime->major_version, 8u);
  EXPECT_EQ(runtime->vendor, JavaVendor::oracle);
  EXPECT_EQ(runtime->arch, JavaArch::x86);
  EXPECT_FALSE(runtime->is_jdk);
}

// The executable is moved out of bin and the fake reports no java.home, so no home exists. The
// version is then the probe's own, and is_jdk stays false even though a javac exists.
TEST(InspectJavaCandidate, OutsideABinFolderThereIsNoDerivedHome) {
  brask::testing::TempDir dir;
  auto jdk = modern_jdk("21.0.2", "BellSoft");
  jdk.report_home = false;
  jdk.javac = true;
  auto script = make_fake_jdk(dir / "liberica", jdk);
  fs::rename(script, dir / "liberica" / "java");
  auto runtime = inspect_java_candidate(real_path(dir / "liberica" / "java"), {});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->java_home, std::nullopt);
  EXPECT_EQ(runtime->version, "21.0.2+7") << "no release file is read";
  EXPECT_FALSE(runtime->is_jdk);
  EXPECT_EQ(runtime->vendor, JavaVendor::bellsoft_liberica);
}

// A silent probe prints nothing, so the record is built from the release file alone, marked
// invalid, and keeps the folder-derived home.
TEST(InspectJavaCandidate, ProbesThatFailLeaveTheReleaseFileAlone) {
  brask::testing::TempDir dir;
  brask::testing::LogCapture logs;
  auto with_release = [](FakeJdk::Behaviour behaviour) {
    FakeJdk jdk;
    jdk.behaviour = behaviour;
    jdk.release =
        "IMPLEMENTOR=\"Azul Systems, Inc.\"\nJAVA_VERSION=\"17.0.9\"\nOS_ARCH=\"aarch64\"\n";
    return jdk;
  };
  auto silent = real_path(make_fake_jdk(dir / "silent", with_release(FakeJdk::Behaviour::silent)));
  auto runtime = inspect_java_candidate(silent, {});
  ASSERT_TRUE(runtime);
  EXPECT_FALSE(runtime->is_valid);
  EXPECT_EQ(runtime->version, "17.0.9");
  EXPECT_EQ(runtime->vendor, JavaVendor::azul_zulu);
  EXPECT_EQ(runtime->arch, JavaArch::aarch64);
  EXPECT_EQ(runtime->java_home, silent.parent_path().parent_path()) << "the derived home";

  // Not executable: the start fails.
  auto locked = real_path(make_fake_jdk(dir / "locked", with_release(FakeJdk::Behaviour::answers)));
  // Only the owner's read bit is left, so starting the script fails with EACCES and a debug line
  // is logged.
  fs::permissions(locked, fs::perms::owner_read, fs::perm_options::replace);
  runtime = inspect_java_candidate(locked, {});
  ASSERT_TRUE(runtime);
  EXPECT_FALSE(runtime->is_valid);
  EXPECT_EQ(logs.count(log::Level::Debug, "java_runtime::scanner",
                       "Cannot execute Java probe " + locked.string() +
                           ": Permission denied (os error 13)"),
            1u);

  // Without a release file nothing is left; an empty JAVA_VERSION gives no major either.
  fs::remove(silent.parent_path().parent_path() / "release");
  // With the probe silent and no release file, no version remains, so there is no record.
  EXPECT_EQ(inspect_java_candidate(silent, {}), std::nullopt);
  brask::testing::write_text(silent.parent_path().parent_path() / "release", "JAVA_VERSION=\"\"\n");
  // JAVA_VERSION="" gives the version "" but no major, and the silent probe adds none, so there is
  // still no record.
  EXPECT_EQ(inspect_java_candidate(silent, {}), std::nullopt);
}

// The release file's empty version text is kept, and the major 21 comes from the probe's version.
TEST(InspectJavaCandidate, EmptyReleaseVersionTakesTheProbesMajor) {
  brask::testing::TempDir dir;
  auto jdk = modern_jdk("21.0.1", "Microsoft");
  jdk.release = "JAVA_VERSION=\"\"\n";
  auto runtime = inspect_java_candidate(real_path(make_fake_jdk(dir / "ms-21", jdk)), {});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->version, "");
  EXPECT_EQ(runtime->major_version, 21u);
  EXPECT_TRUE(runtime->is_valid);
}

// The release file's \xff byte fails the UTF-8 check, so it is warned about and ignored, and the
// probe's "11.0.21+7" is used.
TEST(InspectJavaCandidate, UnreadableReleaseFileIsWarnedAbout) {
  brask::testing::TempDir dir;
  brask::testing::LogCapture logs;
  auto jdk = modern_jdk("11.0.21", "Amazon.com Inc.");
  jdk.release = "JAVA_VERSION=\"\xff\"\n";
  auto java = real_path(make_fake_jdk(dir / "corretto", jdk));
  auto runtime = inspect_java_candidate(java, {});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->version, "11.0.21+7");
  EXPECT_EQ(logs.count(log::Level::Warn, "java_runtime::scanner",
                       "Failed to read release file " +
                           (java.parent_path().parent_path() / "release").string() +
                           ": stream did not contain valid UTF-8"),
            1u);
}

// Because of exec, the recorded pid is the sleeping program's own. The test expects the run to
// take at least the 300 ms timeout and well under 5 s. Looking under /proc ties the check to
// Linux.
TEST(InspectJavaCandidate, HangingProbeIsKilledAndReaped) {
  brask::testing::TempDir dir;
  brask::testing::LogCapture logs;
  auto home = dir / "hangs";
  fs::create_directories(home / "bin");
  // The script records its process id, then becomes the sleeping program itself.
  brask::testing::write_text(
      home / "bin" / "java",
      "#!/bin/sh\necho $$ > '" + (dir / "pid").string() + "'\nexec sleep 600\n");
  fs::permissions(home / "bin" / "java", fs::perms::owner_all);
  brask::testing::write_text(home / "release", "JAVA_VERSION=\"1.8.0_392\"\n");
  auto java = real_path(home / "bin" / "java");

  auto started = Clock::now();
  auto runtime = inspect_java_candidate(java, {}, kShort);
  auto took = Clock::now() - started;
  ASSERT_TRUE(runtime);
  EXPECT_FALSE(runtime->is_valid);
  // The release file still answers after the kill, and "1.8.0_392" gives major 8.
  EXPECT_EQ(runtime->major_version, 8u);
  EXPECT_GE(took, kShort.timeout);
  EXPECT_LT(took, kShort.timeout + std::chrono::seconds(5));
  EXPECT_EQ(logs.count(log::Level::Debug, "java_runtime::scanner",
                       "Java probe timed out for " + java.string()),
            1u);
  auto pid = std::stoi(brask::testing::read_text(dir / "pid"));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "killed and reaped, no zombie";
}

// yes prints its argument without end: stdout stops growing at exactly 4096 bytes and the run ends
// by its 300 ms timeout. The invalid bytes in the argument never reach a parser.
TEST(ProbeProcess, EndlessOutputIsCappedAndEndsByTheTimeout) {
  ProbeLimits limits{std::chrono::milliseconds(300), 4096};
  auto started = Clock::now();
  auto run = run_probe_process({"/usr/bin/yes", "\xff\xfe java.version = 21"}, limits, {});
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(run.end, ProbeRun::End::timed_out);
  EXPECT_EQ(run.out.size(), 4096u);
  EXPECT_EQ(run.err, "");
}

// The script exits with 3 while its background sleep keeps the pipes open. The run must still
// return within 5 s as exited, with the raw bytes kept unchanged.
TEST(ProbeProcess, BothOutputsInvalidBytesAndDescendantsHoldingThePipes) {
  brask::testing::TempDir dir;
  auto script = dir / "talk";
  // Invalid UTF-8 on both outputs, then a background program that keeps the pipes open long
  // after the script has ended.
  brask::testing::write_text(script,
                             "#!/bin/sh\nprintf 'out \\377\\n'\nprintf 'java.version = 21\\n' >&2\n"
                             "sleep 600 &\nexit 3\n");
  fs::permissions(script, fs::perms::owner_all);
  auto started = Clock::now();
  auto run = run_probe_process({script.string()}, {}, {});
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(run.end, ProbeRun::End::exited);
  EXPECT_EQ(run.out, "out \xff\n");
  EXPECT_EQ(run.err, "java.version = 21\n");

  // A probe of such output is read lossily.
  auto java = dir / "bin" / "java";
  fs::create_directories(java.parent_path());
  fs::copy_file(script, java);
  // Copied into a bin folder that has no release file, the probe's stderr line gives version 21,
  // and the \xff on stdout is read lossily.
  auto runtime = inspect_java_candidate(real_path(java), {});
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->version, "21");
  EXPECT_TRUE(runtime->is_valid);
}

// A stop asked for before the start ends the run as stopped, at once instead of after 600 s.
TEST(ProbeProcess, StopEndsTheProbeAtOnce) {
  std::stop_source stop;
  stop.request_stop();
  auto started = Clock::now();
  auto run = run_probe_process({"/bin/sleep", "600"}, {}, stop.get_token());
  EXPECT_EQ(run.end, ProbeRun::End::stopped);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));

  // A missing program fails at start, with the OS error text as the message.
  auto missing = run_probe_process({"/nonexistent/java"}, {}, {});
  EXPECT_EQ(missing.end, ProbeRun::End::start_failed);
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");
}

// Needs a real JDK on the test machine, found by java_executable. The arch is checked only on
// x86_64 builds.
TEST(InspectJavaCandidate, TheMachinesJdk) {
  auto java = brask::testing::java_executable();
  auto runtime = inspect_java_candidate(java, {});
  ASSERT_TRUE(runtime);
  EXPECT_TRUE(runtime->is_valid);
  EXPECT_GE(runtime->major_version, 8u);
  EXPECT_EQ(runtime->java_home, java.parent_path().parent_path());
  EXPECT_TRUE(runtime->is_jdk);
  EXPECT_NE(runtime->vendor, JavaVendor::unknown);
#if defined(__x86_64__)
  EXPECT_EQ(runtime->arch, JavaArch::x64);
#endif
}

}  // namespace
}  // namespace brask::java_runtime
