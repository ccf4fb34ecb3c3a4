/*
 * Turns a game version id into a sortable key and compares two keys, newer being greater. Parsing
 * tries the snapshot shape, then the release shape, and keeps anything else whole as an OtherKey,
 * so every text gets a key. Comparison puts every OtherKey below the other kinds and orders two of
 * them by bytes. Two releases go by numbers, then pre-release. Two snapshots go by year, week and
 * suffix. A mixed pair goes by the release's estimated year and week.
 */
#include "instance/version_order.hpp"

#include <algorithm>
#include <tuple>

namespace brask::instance {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number piece: not empty, one optional leading '+', then ASCII digits (leading zeros
// allowed) of a value up to 255.
std::optional<std::uint8_t> read_u8(std::string_view piece) {
  // A lone "+" is empty after the prefix and is refused. The bound is checked after each digit, so
  // long digit runs cannot overflow: "256" reaches 256 and fails, while "014" reads 14.
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : piece) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<SnapshotKey> read_snapshot(std::string_view text) {
  // The id needs two ASCII digits, a lower-case w and at least five characters, so "24w1" is
  // refused while "24w14" passes. The week is the longest digit run after the w and must fit
  // read_u8, so "24w300a" is refused. Whatever follows is the suffix. Week 0 and weeks above 52
  // are accepted.
  if (text.size() < 5 || !is_digit(text[0]) || !is_digit(text[1]) || text[2] != 'w') {
    return std::nullopt;
  }
  size_t end = 3;
  while (end < text.size() && is_digit(text[end])) ++end;
  auto week = read_u8(text.substr(3, end - 3));
  if (!week) return std::nullopt;
  auto year = static_cast<std::uint16_t>((text[0] - '0') * 10 + (text[1] - '0'));
  return SnapshotKey{year, *week, std::string(text.substr(end))};
}

std::optional<ReleaseKey> read_release(std::string_view text) {
  ReleaseKey key;
  std::string_view base = text;
  // Only the first hyphen splits. pre or rc followed by a valid number gives a pre-release. Any
  // other tail, such as "-custom" or a bare "-pre", is dropped, and the base still parses.
  if (size_t hyphen = text.find('-'); hyphen != std::string_view::npos) {
    base = text.substr(0, hyphen);
    std::string_view rest = text.substr(hyphen + 1);
    std::optional<PreReleaseKind> kind;
    if (rest.starts_with("pre")) {
      kind = PreReleaseKind::Pre;
      rest.remove_prefix(3);
    } else if (rest.starts_with("rc")) {
      kind = PreReleaseKind::Rc;
      rest.remove_prefix(2);
    }
    if (auto number = read_u8(rest); kind && number) key.pre_release = PreRelease{*kind, *number};
  }
  std::optional<std::uint8_t> pieces[3];
  size_t count = 0, start = 0;
  // Up to three dot-separated pieces; a fourth and later are ignored. A third piece that fails
  // reads as patch 0 ("1.20.x"). The first two must both be present and parse, so "1" and "1.300"
  // become OtherKeys.
  for (; count < 3 && start <= base.size(); ++count) {
    size_t stop = std::min(base.find('.', start), base.size());
    pieces[count] = read_u8(base.substr(start, stop - start));
    start = stop + 1;
  }
  if (count < 2 || !pieces[0] || !pieces[1]) return std::nullopt;
  key.major = *pieces[0];
  key.minor = *pieces[1];
  key.patch = pieces[2].value_or(0);
  return key;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  // std::string_view compares char_traits<char>, which compares as unsigned bytes.
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_releases(const ReleaseKey& a, const ReleaseKey& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      c != 0) {
    return c;
  }
  // Major, minor and patch are equal here. If either side lacks a pre-release, the one without is
  // newer. With a pre-release on a and none on b, false <=> true gives less; with none on either
  // side, the result is equal.
  if (!a.pre_release || !b.pre_release) {
    // A release is newer than its own pre-releases.
    return b.pre_release.has_value() <=> a.pre_release.has_value();
  }
  // Pre sorts below Rc by enum order, then by number.
  return std::tie(a.pre_release->kind, a.pre_release->number) <=>
         std::tie(b.pre_release->kind, b.pre_release->number);
}

std::strong_ordering compare_snapshots(const SnapshotKey& a, const SnapshotKey& b) {
  if (auto c = std::tie(a.year, a.week) <=> std::tie(b.year, b.week); c != 0) return c;
  return compare_bytes(a.suffix, b.suffix);
}

// The year is guessed from the minor number alone: a table for 16 to 22, and 2003 + minor
// otherwise, so minor 8 gives 2011.
unsigned release_year(std::uint8_t minor) {
  switch (minor) {
    case 16:
      return 2020;
    case 17:
    case 18:
      return 2021;
    case 19:
      return 2022;
    case 20:
      return 2023;
    case 21:
      return 2024;
    case 22:
      return 2025;
    default:
      return 2003 + minor;
  }
}

}  // namespace

GameVersionKey parse_version_key(std::string_view text) {
  // What matches neither shape is kept whole, so parsing never fails.
  if (auto snapshot = read_snapshot(text)) return std::move(*snapshot);
  if (auto release = read_release(text)) return *release;
  return OtherKey{std::string(text)};
}

std::strong_ordering compare_snapshot_to_release(const SnapshotKey& snapshot,
                                                 const ReleaseKey& release) {
  // The snapshot's two digits become a year in the 2000s and are checked against release_year. On
  // the same year, the week is compared with patch × 8 + 24, capped at 52. For example, 24w24a
  // against 1.21 is 2024 against 2024, then 24 against 24: equal. 1.21.4 estimates 56, capped to
  // 52.
  unsigned snapshot_year = 2000u + snapshot.year;
  if (auto c = snapshot_year <=> release_year(release.minor); c != 0) return c;
  unsigned estimated_week = std::min(release.patch * 8u + 24u, 52u);
  return unsigned{snapshot.week} <=> estimated_week;
}

std::strong_ordering compare_version_keys(const GameVersionKey& a, const GameVersionKey& b) {
  const auto* a_other = std::get_if<OtherKey>(&a);
  const auto* b_other = std::get_if<OtherKey>(&b);
  if (a_other || b_other) {
    if (a_other && b_other) return compare_bytes(a_other->text, b_other->text);
    // Exactly one side is an OtherKey, and that side is the older.
    return a_other ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  const auto* a_release = std::get_if<ReleaseKey>(&a);
  const auto* b_release = std::get_if<ReleaseKey>(&b);
  if (a_release && b_release) return compare_releases(*a_release, *b_release);
  if (!a_release && !b_release) {
    return compare_snapshots(std::get<SnapshotKey>(a), std::get<SnapshotKey>(b));
  }
  if (b_release) return compare_snapshot_to_release(std::get<SnapshotKey>(a), *b_release);
  // The arguments are swapped so the snapshot comes first, then the answer is reversed by 0 <=> c.
  return 0 <=> compare_snapshot_to_release(std::get<SnapshotKey>(b), *a_release);
}

bool compare_minecraft_versions(std::string_view first, std::string_view second) {
  // Strictly newer. Equal keys give false, including different texts with the same key.
  return compare_version_keys(parse_version_key(first), parse_version_key(second)) > 0;
}

}  // namespace brask::instance
