#pragma once

// The order of game version ids, newest first in the instance list. Ids come as weekly snapshots
// (24w14a), releases with optional pre-releases and release candidates (1.20.1, 1.21-pre1,
// 1.20.5-rc1) and anything else (old alpha and beta ids, user-made names). Every text has a key.
//
// The comparison places a snapshot among releases by an estimate of the release's year and
// week, which ignores the major version and gives 1.17 and 1.18 the same year, so it is not a
// strict weak order over every text (1.17.1 < 1.18 < 21w28a < 1.17.1): sorting with it needs a
// sort that stays in bounds whatever the comparison answers (shared/merge_sort.hpp).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brask::instance {

struct SnapshotKey {
  std::uint16_t year = 0;  // the id's two digits, without the century
  std::uint8_t week = 0;
  std::string suffix;
  bool operator==(const SnapshotKey&) const = default;
};

enum class PreReleaseKind : std::uint8_t { Pre, Rc };  // a pre-release is older than an rc

struct PreRelease {
  PreReleaseKind kind = PreReleaseKind::Pre;
  std::uint8_t number = 0;
  bool operator==(const PreRelease&) const = default;
};

struct ReleaseKey {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  std::optional<PreRelease> pre_release;
  bool operator==(const ReleaseKey&) const = default;
};

struct OtherKey {
  std::string text;
  bool operator==(const OtherKey&) const = default;
};

using GameVersionKey = std::variant<SnapshotKey, ReleaseKey, OtherKey>;

GameVersionKey parse_version_key(std::string_view text);

// Newer is greater.
std::strong_ordering compare_version_keys(const GameVersionKey& a, const GameVersionKey& b);

// Where a snapshot lies relative to a release, by the release's estimated year and week.
std::strong_ordering compare_snapshot_to_release(const SnapshotKey& snapshot,
                                                 const ReleaseKey& release);

// Whether `first` is newer than `second`; false when they compare equal.
bool compare_minecraft_versions(std::string_view first, std::string_view second);

}  // namespace brask::instance
