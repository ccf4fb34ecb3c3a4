#pragma once

// The time of an instance's last launch, taken from the comment line that the launch writes
// into the head of its startup script: "# Brask Launcher has created this file at <ms>."

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brask::instance {

// The startup script's name on this system, in the instance's ".cache" folder.
inline constexpr std::string_view kLaunchScriptName = "brask-launch.sh";

// The milliseconds of one header line, or nullopt when the line carries none.
std::optional<std::uint64_t> parse_last_played_line(std::string_view line);

// The milliseconds since the Unix epoch of the last launch of the instance in `folder`, from the
// first ten lines of its script; nullopt when there is no script, no such line among them, or a
// line that is not UTF-8 comes first.
std::optional<std::uint64_t> read_last_played(const std::filesystem::path& folder);

}  // namespace brask::instance
