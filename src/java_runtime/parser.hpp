#pragma once

// What a Java installation says about itself: its `release` file and the properties the
// runtime prints when asked to show its settings.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brask::java_runtime {

// What one source says; every field may be missing.
struct ProbeInfo {
  std::optional<std::string> version;
  std::optional<std::string> vendor;
  std::optional<std::string> arch;
  std::optional<std::filesystem::path> java_home;  // only the runtime itself reports it
  std::optional<std::uint32_t> major;

  bool operator==(const ProbeInfo&) const = default;
};

// The feature release of a version text: "1.8.0_392" gives 8, "17.0.2+8" 17, "21-ea" 21.
std::optional<std::uint32_t> parse_java_major_version(std::string_view version);

// The keys JAVA_VERSION, IMPLEMENTOR and OS_ARCH of a `release` file; the first of each wins.
ProbeInfo parse_release_file(std::string_view text);

// The properties `java.runtime.version` (or `java.version`), `java.vendor`, `os.arch` and
// `java.home` of the runtime's settings listing, the version also from the line in which it
// prints its version between quotes. Nullopt when none of the four is there.
std::optional<ProbeInfo> parse_probe_output(std::string_view text);

// `base` with every missing field taken from `other`.
ProbeInfo merge_probe_info(ProbeInfo base, const ProbeInfo& other);

}  // namespace brask::java_runtime
