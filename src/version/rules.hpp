#pragma once

// Rules guard argument entries and libraries of version files: a list of objects, each allowing
// or disallowing the guarded thing on matching systems and launch features.

#include <span>
#include <string>
#include <vector>

#include "platform/platform_info.hpp"
#include "shared/json.hpp"

namespace brask::version {

// The facts of the running system that rules compare with, in the names the files use.
struct Platform {
  std::string os_name;     // "windows", "linux" or "osx"
  std::string os_version;  // "12.0.0", "Rolling Release (2024)", "Unknown", or a custom text
  std::string arch;        // "x64", "x86", "mips", "powerpc", "powerpc64", "arm", "aarch64",
                           // "unknown"

  bool operator==(const Platform&) const = default;
};

// The rule names for a platform record.
Platform platform_from(const platform::PlatformInfo& info);

// The running system's facts, computed once per process from `platform::platform_info()`.
const Platform& current_platform();

// Whether `rules` allow on `platform` with the `features` enabled. An empty list allows;
// otherwise the last matching rule decides, and nothing matching disallows. A `version`
// pattern that does not compile makes its rule not match.
bool rules_allow(std::span<const SortedJson> rules, std::span<const std::string> features,
                 const Platform& platform = current_platform());

// The argument texts of an argument list (`game` or `jvm`): texts as they are, rule-guarded
// objects whose rules allow with their `value` (a text or a list of texts); everything else is
// dropped.
std::vector<std::string> flatten_arguments(std::span<const SortedJson> arguments,
                                           std::span<const std::string> features,
                                           const Platform& platform = current_platform());

}  // namespace brask::version
