/*
 * Picks the single Java executable a launch runs with. An explicit request path is taken
 * unchecked. Otherwise, when preferred, the downloaded runtime at runtime_root/platform
 * folder/component is used if its executable exists. Failing that, a fresh scan supplies the first
 * valid, unmanaged, not-disabled runtime whose major equals the required one. mojang_runtime_dir
 * and mojang_runtime_executable build the downloaded runtime's path from the platform table and
 * the OS layout. Each decision is logged under the resolve target.
 */
#include "java_runtime/resolve.hpp"

#include <algorithm>
#include <system_error>

#include "java_runtime/inspect.hpp"
#include "java_runtime/log_targets.hpp"
#include "log/log.hpp"
#include "shared/paths.hpp"

namespace brask::java_runtime {
namespace {

namespace fs = std::filesystem;
using platform::Arch;
using platform::OsFamily;

// One row of the table that maps a platform to its downloaded-runtime folder name.
struct PlatformFolder {
  OsFamily family;
  Arch arch;
  std::string_view folder;
};
// Only these seven pairs have downloaded runtimes. Linux on Aarch64 or Arm, and any other arch,
// get no folder, so mojang_runtime_dir reports NoSupportedJavaRuntime.
constexpr PlatformFolder kPlatformFolders[] = {
    {OsFamily::Windows, Arch::X64, "windows_x64"},
    {OsFamily::Windows, Arch::X86, "windows_x86"},
    {OsFamily::Windows, Arch::Aarch64, "windows_arm64"},
    {OsFamily::Linux, Arch::X64, "linux_amd64"},
    {OsFamily::Linux, Arch::X86, "linux_i386"},
    {OsFamily::Macos, Arch::X64, "macos_x64"},
    {OsFamily::Macos, Arch::Aarch64, "macos_arm64"},
};

// The downloaded runtime is not probed, so its arch is taken from the platform through this
// mapping.
JavaArch java_arch(Arch arch) {
  switch (arch) {
    case Arch::X64:
      return JavaArch::x64;
    case Arch::X86:
      return JavaArch::x86;
    case Arch::Aarch64:
      return JavaArch::aarch64;
    case Arch::Arm:
      return JavaArch::arm;
    default:
      return JavaArch::unknown;
  }
}

// Two cases return nullopt. An unsupported platform falls through silently; a missing executable
// is logged first.
std::optional<JavaChoice> mojang_java(const JavaRequest& request, const ResolveContext& context) {
  // A platform without downloaded runtimes falls through to the machine's Java unremarked.
  auto folder = mojang_runtime_dir(context.runtime_root, context.platform, request.component);
  if (!folder) return std::nullopt;
  auto executable =
      mojang_runtime_executable(*folder, context.platform.os_family, request.component);
  // When this check fails the caller falls back to the scan. The log line tells the user which
  // path was tried.
  if (!regular_file_exists(executable)) {
    log::info(log_targets::kResolve,
              "Mojang-provided Java not found at {}, falling back to system Java",
              executable.string());
    return std::nullopt;
  }
  log::info(log_targets::kResolve, "Using Mojang-provided Java: {}", executable.string());
  // The path is returned without running it; runs stay zero in the tests.
  return JavaChoice{executable, java_arch(context.platform.arch)};
}

// std::filesystem::path equality compares element by element without touching the disk. So
// "/a/./java" does not match "/a/java", and a symlink does not match its target.
bool disabled(const JavaRuntime& runtime, const std::vector<std::string>& disabled_runtimes) {
  return std::any_of(disabled_runtimes.begin(), disabled_runtimes.end(),
                     [&](const std::string& entry) { return fs::path(entry) == runtime.path; });
}

}  // namespace

std::expected<fs::path, JavaRuntimeError> mojang_runtime_dir(const fs::path& runtime_root,
                                                             const platform::PlatformInfo& platform,
                                                             std::string_view component) {
  // This check runs before the join. Names such as "..", "a/b" or "" are rejected, so the result
  // is always exactly one folder below the platform folder.
  if (!shared::is_plain_component(component)) {
    return std::unexpected(JavaRuntimeError::of(JavaRuntimeError::Kind::NoSupportedJavaRuntime));
  }
  for (const auto& entry : kPlatformFolders) {
    if (entry.family == platform.os_family && entry.arch == platform.arch) {
      // Example: Linux and X64 with "jre-legacy" gives runtime_root/linux_amd64/jre-legacy.
      return runtime_root / entry.folder / component;
    }
  }
  return std::unexpected(JavaRuntimeError::of(JavaRuntimeError::Kind::NoSupportedJavaRuntime));
}

fs::path mojang_runtime_executable(const fs::path& folder, OsFamily family,
                                   std::string_view component) {
  switch (family) {
    case OsFamily::Windows:
      // Only on Windows does the minecraft-java-exe component use its own launcher executable; on
      // Linux the same component resolves to bin/java.
      if (component == "minecraft-java-exe") return folder / "MinecraftJava.exe";
      return folder / "bin" / "javaw.exe";
    case OsFamily::Macos:
      return folder / "jre.bundle" / "Contents" / "Home" / "bin" / "java";
    case OsFamily::Linux:
    // Linux and kCount break out of the switch to the common bin/java layout.
    case OsFamily::kCount:
      break;
  }
  return folder / "bin" / "java";
}

std::expected<JavaChoice, JavaRuntimeError> resolve_java_runtime(const JavaRequest& request,
                                                                 const ResolveContext& context,
                                                                 std::stop_token stop) {
  // The explicit path wins even over prefer_mojang_java. It is not checked for existence, and its
  // arch is unknown because nothing is probed.
  if (request.java_path) {
    log::info(log_targets::kResolve, "Using instance-specific Java: {}", *request.java_path);
    return JavaChoice{fs::path(*request.java_path), JavaArch::unknown};
  }
  if (request.prefer_mojang_java) {
    if (auto choice = mojang_java(request, context)) return *choice;
  }
  // Every call scans anew with the context's options. A scan error, including Aborted from the
  // stop token, is passed up unchanged.
  auto runtimes = scan_java_runtimes({}, {}, context.scan, std::move(stop));
  if (!runtimes) return std::unexpected(runtimes.error());
  // Discovery order decides between equals: JAVA_HOME before PATH before the system folders.
  for (const auto& runtime : *runtimes) {
    // The major must match exactly, so 21 never stands in for 17. Managed runtimes are skipped
    // here, which means a launcher-downloaded runtime is reached only through mojang_java.
    if (runtime.major_version == request.required_major && runtime.is_valid &&
        !runtime.is_managed && !disabled(runtime, request.disabled_runtimes)) {
      log::info(log_targets::kResolve, "Using system Java: {}", runtime.path.string());
      return JavaChoice{runtime.path, runtime.arch};
    }
  }
  // Reached both when nothing was found and when every match was invalid, managed or disabled.
  return std::unexpected(JavaRuntimeError::of(JavaRuntimeError::Kind::NoSuitableJavaRuntime));
}

}  // namespace brask::java_runtime
