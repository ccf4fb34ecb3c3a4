#pragma once

// The launch statistics: one entry per launch of the game in statistics.json in the data root,
// oldest first, never trimmed. The launch appends; the interface reads all entries or those of
// one account.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json.hpp"
#include "shared/json_write.hpp"
#include "shared/record_fields.hpp"
#include "shared/strict_json.hpp"
#include "shared/uuid.hpp"

namespace brask::statistics {

// The account of a launch: its kind and the UUID that names it (a Microsoft account's profile
// UUID, an offline account's UUID, an authentication-server account's stored identifier).
// Written {"Microsoft": "<uuid>"}.
struct ProfileKey {
  enum class Kind { Microsoft, Offline, Yggdrasil, kCount };
  Kind kind = Kind::Microsoft;
  shared::Uuid uuid;
  auto operator<=>(const ProfileKey&) const = default;
};

struct StatisticsEntry {
  ProfileKey profile;
  std::string instance_id;
  std::uint64_t launch_at_unix_secs = 0;
  bool operator==(const StatisticsEntry&) const = default;
};

struct StatisticsError {
  enum class Kind { Io, JsonParse, kCount };
  Kind kind;
  std::string message;

  std::string_view kind_name() const;
  // {"kind": "Io" or "JsonParse", "message": <text>}.
  Json to_record() const;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

// <root>/statistics.json.
std::filesystem::path statistics_file(const std::filesystem::path& root);

// The entries of the file: `Io` when it cannot be read (a missing file too) or is not UTF-8,
// `JsonParse` when it is not an array of entries.
std::expected<std::vector<StatisticsEntry>, StatisticsError> load_statistics(
    const std::filesystem::path& root);

// The entries of one account, in file order.
std::vector<StatisticsEntry> entries_of(const std::vector<StatisticsEntry>& entries,
                                        const ProfileKey& profile);

// The file's text: pretty-printed with two spaces, no final line end, "[]" when empty.
std::string serialize_statistics_entries(const std::vector<StatisticsEntry>& entries);

// Records one launch at the clock's time. A file that exists but cannot be read or parsed is
// kept aside as "statistics.json.corrupt-<unix seconds>" (with a warning) and a new list begun;
// the file is replaced whole, and appends of this process run one at a time, so none is lost.
std::expected<void, StatisticsError> append_statistics_entry(
    const std::filesystem::path& root, const ProfileKey& profile, std::string instance_id,
    const Clock& now = std::chrono::system_clock::now);

}  // namespace brask::statistics

namespace brask::shared {

template <>
struct JsonRead<statistics::ProfileKey> {
  static std::expected<statistics::ProfileKey, JsonError> read(const JsonNode& node);
};

template <>
struct JsonWrite<statistics::ProfileKey> {
  static Json write(const statistics::ProfileKey& key);
};

template <>
struct Record<statistics::StatisticsEntry> {
  static constexpr std::string_view name = "StatisticsEntry";
  static auto fields(statistics::StatisticsEntry& e) {
    return std::tuple{field("profile", e.profile), field("instance_id", e.instance_id),
                      field("launch_at_unix_secs", e.launch_at_unix_secs)};
  }
};

}  // namespace brask::shared
