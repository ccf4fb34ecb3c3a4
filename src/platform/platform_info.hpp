#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brask::platform {

enum class Arch { X64, X86, Mips, PowerPC, PowerPC64, Arm, Aarch64, Unknown, kCount };
enum class OsFamily { Windows, Linux, Macos, kCount };

// The family this program is built for; not detected.
inline constexpr OsFamily kBuildOsFamily = OsFamily::Linux;

struct OsVersion {
  enum class Kind { Unknown, Semantic, Rolling, Custom };
  Kind kind = Kind::Unknown;
  std::uint64_t major = 0, minor = 0, patch = 0;  // Semantic
  std::optional<std::string> text;                // Rolling codename, Custom text

  bool operator==(const OsVersion&) const = default;
};

struct PlatformInfo {
  Arch arch = Arch::Unknown;
  std::string os_type;
  OsFamily os_family = kBuildOsFamily;
  OsVersion os_version;
  std::optional<std::string> edition;

  bool operator==(const PlatformInfo&) const = default;
};

std::string_view arch_name(Arch arch);
std::string_view os_family_name(OsFamily family);

// Maps the architecture text the system reports to `Arch` (exact, case-sensitive).
Arch arch_from_text(std::optional<std::string_view> text);

// Builds the record from the text of an os-release file and the machine name `uname` reports.
PlatformInfo platform_from_os_release(std::string_view os_release,
                                      std::optional<std::string_view> machine);

// Reads the system's information: `os_release` (normally /etc/os-release, falling back to
// /usr/lib/os-release) and `uname`. Never fails: missing pieces become Unknown or null.
PlatformInfo detect_platform(const std::filesystem::path& os_release = "/etc/os-release");

// The process-wide record, computed by `detect_platform` on first use.
const PlatformInfo& platform_info();

Json platform_info_to_json(const PlatformInfo& info);

}  // namespace brask::platform
