#pragma once

// Play time, derived from the game's own logs: each log's time stamps ("[HH:MM:SS]" at the start
// of a line, no date) give the time from its first stamp to the last later one. `latest.log` is
// plain text, every other file of the `logs` folder is gzip-compressed. The launcher keeps no
// counter of its own, and no cache.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "instance/error.hpp"

namespace brask::instance {

// A log that inflates past this is skipped (counted 0) with a warning.
inline constexpr std::size_t kMaxInflatedLog = 256u << 20;

// The seconds of the day of a line's stamp: "[HH:MM:SS]" in its first ten bytes, hours up to
// 23, minutes and seconds up to 59; nothing after them is looked at.
std::optional<std::uint32_t> parse_log_timestamp(std::string_view line);

// Reads a log's text in pieces as they come: lines end at a line feed, and the text must be
// UTF-8 throughout, or the whole log counts 0.
class LogScanner {
 public:
  void feed(std::string_view bytes);
  // The log's duration in seconds: its last stamp after the first minus the first; 0 without
  // one, and 0 when the text was not UTF-8.
  std::uint64_t finish();

 private:
  void end_line();
  void check_utf8(std::string_view bytes);

  char head_[10] = {};  // the current line's first bytes
  std::size_t head_size_ = 0;
  char carry_[4] = {};  // a UTF-8 sequence cut by the end of a piece
  std::size_t carry_size_ = 0;
  bool valid_ = true;
  std::optional<std::uint32_t> start_;
  std::optional<std::uint32_t> end_;
};

// The duration of one log file in seconds; 0 for a file that cannot be read, is not gzip (any
// name but "latest.log"), is not UTF-8, or inflates past the cap.
std::uint64_t log_play_duration(const std::filesystem::path& file,
                                std::size_t max_inflated = kMaxInflatedLog);

// The regular files of the log folder (links followed); unreadable entries are passed over.
std::expected<std::vector<std::filesystem::path>, std::error_code> list_log_files(
    const std::filesystem::path& logs);

// The durations of the files added up, read in parallel.
std::uint64_t sum_log_play_durations(const std::vector<std::filesystem::path>& files,
                                     std::size_t max_inflated = kMaxInflatedLog);

// The total play time of the instance in `folder`; 0 while it has no `logs` folder (never
// played). `Io` when the instance folder is missing or its `logs` folder cannot be listed.
// `max_inflated` is lowered only by tests, which show the cap without inflating hundreds of
// megabytes.
std::expected<std::uint64_t, InstanceError> calculate_playtime(
    const std::filesystem::path& folder, std::size_t max_inflated = kMaxInflatedLog);

}  // namespace brask::instance
