#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brask::update {

// The platform key of this build in a release manifest's "platforms".
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// What the update service says about its latest release for this platform.
struct Release {
  std::string version;
  std::optional<std::int64_t> date;  // Unix seconds
  std::optional<std::string> notes;
  std::string url;        // the package
  std::string signature;  // base64 of a minisign signature file
};

// Reads a release manifest: "version", optional "notes" and "pub_date" (RFC 3339), and the
// package's "url" and "signature" under "platforms"/<platform key>, or at the top level when
// the manifest has no "platforms".
std::expected<Release, std::string> parse_release_manifest(const SortedJson& manifest,
                                                           std::string_view platform_key);

// "2024-05-01T12:00:00+02:00" as Unix seconds (the offset applied); fractions are dropped.
std::expected<std::int64_t, std::string> parse_rfc3339(std::string_view text);

}  // namespace brask::update
