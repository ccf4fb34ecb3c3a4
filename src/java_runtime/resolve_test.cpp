// The choice of Java for a launch: the instance's own path, the downloaded runtime, then the
// machine's installations in discovery order.
#include "java_runtime/resolve.hpp"

#include <gtest/gtest.h>

#include "support/fake_jdk.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::java_runtime {
namespace {

namespace fs = std::filesystem;
using brask::testing::FakeJdk;
using brask::testing::make_fake_jdk;
using brask::testing::modern_jdk;
using platform::Arch;
using platform::OsFamily;
using Kind = JavaRuntimeError::Kind;

// The assertions filter log records by this target, so it must equal the text resolve.cpp logs
// under.
constexpr std::string_view kTarget = "java_runtime::resolve";

// Only the family and the arch are set; the other PlatformInfo fields keep their defaults.
platform::PlatformInfo platform_of(OsFamily family, Arch arch) {
  platform::PlatformInfo info;
  info.os_family = family;
  info.arch = arch;
  return info;
}

TEST(MojangRuntimeDir, PlatformFoldersAndComponents) {
  const fs::path runtime = "/data/runtime";
  // The third item is the expected platform folder, or nullopt where mojang_runtime_dir must fail.
  const std::tuple<OsFamily, Arch, std::optional<std::string>> cases[] = {
      {OsFamily::Windows, Arch::X64, "windows_x64"},
      {OsFamily::Windows, Arch::X86, "windows_x86"},
      {OsFamily::Windows, Arch::Aarch64, "windows_arm64"},
      {OsFamily::Linux, Arch::X64, "linux_amd64"},
      {OsFamily::Linux, Arch::X86, "linux_i386"},
      {OsFamily::Macos, Arch::X64, "macos_x64"},
      {OsFamily::Macos, Arch::Aarch64, "macos_arm64"},
      {OsFamily::Linux, Arch::Aarch64, std::nullopt},
      {OsFamily::Linux, Arch::Arm, std::nullopt},
      {OsFamily::Windows, Arch::Mips, std::nullopt},
      {OsFamily::Macos, Arch::Unknown, std::nullopt},
  };
  for (const auto& [family, arch, folder] : cases) {
    auto dir = mojang_runtime_dir(runtime, platform_of(family, arch), "jre-legacy");
    if (folder) {
      EXPECT_EQ(dir, runtime / *folder / "jre-legacy");
    } else {
      EXPECT_EQ(dir, std::unexpected(JavaRuntimeError::of(Kind::NoSupportedJavaRuntime)));
    }
  }
  // The component comes from a downloaded version file: one plain folder name only.
  auto linux_x64 = platform_of(OsFamily::Linux, Arch::X64);
  // Each of these names would leave one plain folder level, so all must be refused, including the
  // empty one.
  for (auto component : {"../escape", "a/b", "", ".."}) {
    EXPECT_FALSE(mojang_runtime_dir(runtime, linux_x64, component)) << component;
  }

  EXPECT_EQ(mojang_runtime_executable("/r", OsFamily::Windows, "minecraft-java-exe"),
            fs::path("/r/MinecraftJava.exe"));
  EXPECT_EQ(mojang_runtime_executable("/r", OsFamily::Windows, "jre-legacy"),
            fs::path("/r/bin/javaw.exe"));
  EXPECT_EQ(mojang_runtime_executable("/r", OsFamily::Macos, "jre-legacy"),
            fs::path("/r/jre.bundle/Contents/Home/bin/java"));
  // On Linux the component name has no effect on the layout.
  EXPECT_EQ(mojang_runtime_executable("/r", OsFamily::Linux, "minecraft-java-exe"),
            fs::path("/r/bin/java"));
}

// The fixture's platform is Linux X64. The fourth scan place is the temp root where the fake JDKs
// live.
class JavaChoiceTest : public ::testing::Test {
 protected:
  JavaChoiceTest() {
    context_.runtime_root = dir_ / "data/runtime";
    context_.platform = platform_of(OsFamily::Linux, Arch::X64);
    context_.scan.places = {std::nullopt, std::nullopt, std::nullopt, dir_ / "root", std::nullopt};
    // The timeout bounds the wait on a fake that hangs.
    context_.scan.limits.timeout = std::chrono::milliseconds(500);
  }
  // Each fake records its runs in dir_/runs. The canonical path is returned because
  // JavaRuntime.path is canonical, so JavaChoice equality holds.
  fs::path jdk(const std::string& where, FakeJdk fake) {
    fake.run_log = dir_ / "runs";
    return fs::canonical(make_fake_jdk(dir_ / where, fake));
  }
  std::expected<JavaChoice, JavaRuntimeError> choose(const JavaRequest& request) {
    return resolve_java_runtime(request, context_);
  }
  // Counts fake executions, which shows whether a scan or probe took place.
  size_t runs() const { return brask::testing::run_count(dir_ / "runs"); }

  brask::testing::TempDir dir_;
  ResolveContext context_;
  brask::testing::LogCapture logs_;
};

TEST_F(JavaChoiceTest, TheInstancesOwnPathIsTakenAsItIs) {
  jdk("root/usr/lib/jvm/a", modern_jdk("17.0.8", "Debian"));
  jdk("data/runtime/linux_amd64/java-runtime-gamma", modern_jdk("17.0.8", "Microsoft"));
  // Fields in order: java_path, prefer_mojang_java, component, required_major, disabled_runtimes.
  JavaRequest request{"/nowhere/java", true, "java-runtime-gamma", 17, {}};
  EXPECT_EQ(choose(request), (JavaChoice{"/nowhere/java", JavaArch::unknown}));
  // Zero runs shows that neither the downloaded runtime nor the machine's installations were
  // probed.
  EXPECT_EQ(runs(), 0u) << "nothing else was looked at";
  EXPECT_EQ(logs_.count(log::Level::Info, std::string(kTarget),
                        "Using instance-specific Java: /nowhere/java"),
            1u);
}

TEST_F(JavaChoiceTest, TheDownloadedRuntimeWhenPreferredAndPresent) {
  // The system fake reports aarch64 on an X64 platform, so each expected arch shows whether it
  // came from the probe or from the platform.
  auto system = jdk("root/usr/lib/jvm/a", modern_jdk("17.0.8", "Debian", "aarch64"));
  auto mojang = dir_ / "data/runtime/linux_amd64/java-runtime-gamma/bin/java";
  JavaRequest request{std::nullopt, true, "java-runtime-gamma", 17, {}};

  // Missing: said so, then the machine's Java with its own architecture.
  EXPECT_EQ(choose(request), (JavaChoice{system, JavaArch::aarch64}));
  EXPECT_EQ(logs_.count(log::Level::Info, std::string(kTarget),
                        "Mojang-provided Java not found at " + mojang.string() +
                            ", falling back to system Java"),
            1u);

  jdk("data/runtime/linux_amd64/java-runtime-gamma", modern_jdk("17.0.8", "Microsoft"));
  auto before = runs();
  // The arch comes from the Linux X64 platform, not from any probe.
  EXPECT_EQ(choose(request), (JavaChoice{mojang, JavaArch::x64})) << "the platform's arch";
  // An unchanged count means the downloaded runtime was neither run nor followed by a scan.
  EXPECT_EQ(runs(), before) << "no scan";
  EXPECT_EQ(logs_.count(log::Level::Info, std::string(kTarget),
                        "Using Mojang-provided Java: " + mojang.string()),
            1u);

  request.prefer_mojang_java = false;
  // With the preference off, the scan result is used even though the downloaded runtime now
  // exists.
  EXPECT_EQ(choose(request), (JavaChoice{system, JavaArch::aarch64}));

  // A platform without downloaded runtimes goes to the machine's Java without a word.
  request.prefer_mojang_java = true;
  // Linux Aarch64 has no platform folder, so mojang_java returns nullopt without logging.
  context_.platform = platform_of(OsFamily::Linux, Arch::Aarch64);
  auto resolve_lines = [&] {
    std::vector<std::string> lines;
    for (const auto& record : logs_.records()) {
      if (record.target == kTarget) lines.push_back(record.message);
    }
    return lines;
  };
  auto before_lines = resolve_lines();
  EXPECT_EQ(choose(request), (JavaChoice{system, JavaArch::aarch64}));
  auto lines = resolve_lines();
  // Exactly one new resolve line means no "not found" message came before the system choice.
  ASSERT_EQ(lines.size(), before_lines.size() + 1);
  EXPECT_EQ(lines.back(), "Using system Java: " + system.string());
}

TEST_F(JavaChoiceTest, TheFirstQualifyingInstallationInDiscoveryOrder) {
  auto hangs = modern_jdk("17.0.99", "Debian");
  hangs.behaviour = FakeJdk::Behaviour::hangs;
  jdk("root/usr/lib/jvm/a-hangs", hangs);  // major 17 from its release file, never valid
  auto older = jdk("root/usr/lib/jvm/b-older", modern_jdk("17.0.1", "Debian"));
  auto newer = jdk("root/usr/lib/jvm/c-newer", modern_jdk("17.0.9", "Eclipse Adoptium"));
  auto java21 = jdk("root/usr/lib/jvm/d-21", modern_jdk("21.0.2", "Debian"));
  jdk("root/usr/lib/jvm/e-8", modern_jdk("1.8.0_392", "Oracle"));
  JavaRequest request{std::nullopt, false, "jre-legacy", 17, {}};

  // a-hangs comes first but never becomes valid. b-older is the first valid 17, so discovery order
  // beats the newer c-newer.
  EXPECT_EQ(choose(request), (JavaChoice{older, JavaArch::x64}));
  fs::remove_all(dir_ / "root/usr/lib/jvm/a-hangs");  // each choice scans anew: spare the wait
  request.disabled_runtimes = {"/somewhere/else", older.string()};
  // The unrelated entry is ignored, and disabling b-older moves the choice to the next qualifying
  // runtime.
  EXPECT_EQ(choose(request), (JavaChoice{newer, JavaArch::x64}));
  // Another written form of the same file does not disable it.
  request.disabled_runtimes = {(older.parent_path() / "." / "java").string()};
  EXPECT_EQ(choose(request), (JavaChoice{older, JavaArch::x64}));

  request.required_major = 21;
  EXPECT_EQ(choose(request), (JavaChoice{java21, JavaArch::x64}));
  request.required_major = 11;
  // No 11 is present, and neither 8 nor 21 is accepted instead.
  EXPECT_EQ(choose(request), std::unexpected(JavaRuntimeError::of(Kind::NoSuitableJavaRuntime)));
  request.required_major = 21;
  request.disabled_runtimes = {java21.string()};
  EXPECT_EQ(choose(request), std::unexpected(JavaRuntimeError::of(Kind::NoSuitableJavaRuntime)))
      << "a newer or older Java does not stand in";
}

// A stop requested before the call makes the scan end as Aborted rather than as a normal not-found
// result.
TEST_F(JavaChoiceTest, StoppedScanIsAborted) {
  jdk("root/usr/lib/jvm/a", modern_jdk("17.0.8", "Debian"));
  std::stop_source stop;
  stop.request_stop();
  auto choice =
      resolve_java_runtime({std::nullopt, false, "jre-legacy", 17, {}}, context_, stop.get_token());
  ASSERT_FALSE(choice);
  EXPECT_EQ(choice.error().kind, Kind::Aborted);
}

}  // namespace
}  // namespace brask::java_runtime
