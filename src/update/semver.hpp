#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brask::update {

// A semantic version (semver.org 2.0.0). Ordering is the standard precedence: build metadata
// is kept but does not take part.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::string build;

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// "1.2.3", "0.1.0-alpha.2", "1.0.0+build.5"; release manifests may put a "v" in front.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace brask::update
