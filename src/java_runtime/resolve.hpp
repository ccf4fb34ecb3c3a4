#pragma once

// The one Java executable a launch (or a mod loader's installer) runs with: the instance's own
// Java path, else the runtime the launcher downloaded for the game version when the user
// prefers it, else the first installation of the machine with exactly the required major.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "java_runtime/error.hpp"
#include "java_runtime/records.hpp"
#include "java_runtime/scanner.hpp"
#include "platform/platform_info.hpp"

namespace brask::java_runtime {

// Where the downloaded runtime of a Java component lives: <runtime>/<platform folder>/
// <component>. No file is looked at. `NoSupportedJavaRuntime` on a platform the game's Java
// service has no runtimes for, and for a component that is not one plain folder name (the name
// comes from a downloaded version file).
std::expected<std::filesystem::path, JavaRuntimeError> mojang_runtime_dir(
    const std::filesystem::path& runtime_root, const platform::PlatformInfo& platform,
    std::string_view component);

// The executable inside a downloaded runtime's folder, as the platform lays it out.
std::filesystem::path mojang_runtime_executable(const std::filesystem::path& folder,
                                                platform::OsFamily family,
                                                std::string_view component);

struct JavaRequest {
  std::optional<std::string> java_path;  // the instance's own, taken as it is
  bool prefer_mojang_java = true;
  std::string component = "jre-legacy";  // the version's Java component
  std::uint32_t required_major = 8;
  // Executables the user switched off, compared with a runtime's path as paths (no links
  // resolved, no other written form matched).
  std::vector<std::string> disabled_runtimes;
};

struct JavaChoice {
  std::filesystem::path path;
  JavaArch arch = JavaArch::unknown;
  bool operator==(const JavaChoice&) const = default;
};

// What the choice looks at besides the request.
struct ResolveContext {
  std::filesystem::path runtime_root;  // `DataLocation::runtime`
  platform::PlatformInfo platform;
  ScanOptions scan;
};

// A fresh scan each time (the scan command's cache is not used). `NoSuitableJavaRuntime` when
// no installation qualifies, `Aborted` when `stop` ends the scan.
std::expected<JavaChoice, JavaRuntimeError> resolve_java_runtime(const JavaRequest& request,
                                                                 const ResolveContext& context,
                                                                 std::stop_token stop = {});

}  // namespace brask::java_runtime
