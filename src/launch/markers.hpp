#pragma once

// Completion markers: small files in an instance's folder saying when one part of its game
// files (assets, libraries, the downloaded Java runtime) last passed a full check, so that a
// launch within ten days skips that check.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brask::launch {

inline constexpr std::string_view kAssetsMarker = ".brask-assets-ok";
inline constexpr std::string_view kLibrariesMarker = ".brask-libraries-ok";
inline constexpr std::string_view kJavaRuntimeMarker = ".java-runtime-ok";

// A marker younger than this many seconds is fresh: one written ten days (864,000 seconds) ago
// still is.
inline constexpr std::uint64_t kMarkerFreshSeconds = 864'001;

// The time in whole seconds since the Unix epoch; nullopt while the clock stands before it.
using UnixClock = std::function<std::optional<std::uint64_t>()>;

// The text of a clock that stands before 1970.
inline constexpr std::string_view kIncorrectSystemTime = "Incorrect system time";

// True when the marker's whole content is a Unix time in seconds (decimal digits, an optional
// leading "+", nothing else, not even a line end) and `now` minus it, taken modulo 2^64, is
// below `kMarkerFreshSeconds`: a marker from the future is not fresh. A missing or unreadable
// marker, and a clock before 1970, give false.
bool completion_marker_is_fresh(const std::filesystem::path& marker,
                                std::optional<std::uint64_t> now);

// Replaces the marker with `now` as decimal digits. Fails with the file system's text, or
// "Incorrect system time" for a clock before 1970.
std::expected<void, std::string> write_completion_marker(const std::filesystem::path& marker,
                                                         std::optional<std::uint64_t> now);

}  // namespace brask::launch
