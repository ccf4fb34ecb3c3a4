/*
 * Parses version text into SemVer and orders SemVer values. Parsing peels parts off from the
 * right: first the build after the first '+', then the pre-release identifiers after the first
 * '-', and finally exactly three dot-separated numbers. Ordering compares the three numbers and
 * then the pre-release identifiers one by one.
 */
#include "update/semver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace brask::update {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

// Multi-digit values with a leading zero such as "01" are refused, as are values past uint64,
// which from_chars reports as out of range.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Always returns at least one piece: "" gives [""] and "a..b" gives ["a", "", "b"], and the empty
// pieces then fail the identifier checks.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool na = all_digits(a);
  bool nb = all_digits(b);
  if (na && nb) {
    // Parsed numeric identifiers have no leading zeros, so the longer digit string is the larger
    // number and "9" < "10" holds without converting, whatever the length.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  // Two alphanumeric identifiers are ordered byte-wise, so "alpha" < "beta" and "RC" < "rc".
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A pre-release ranks below its release.
  if (pre_release.empty() || other.pre_release.empty()) {
    // 1.0.0-alpha ranks below 1.0.0; two versions without a pre-release are equal here whatever
    // their builds.
    return other.pre_release.size() == pre_release.size() ? std::strong_ordering::equal
           : pre_release.empty()                          ? std::strong_ordering::greater
                                                          : std::strong_ordering::less;
  }
  size_t n = std::min(pre_release.size(), other.pre_release.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the longer ranks higher: 1.0.0-alpha < 1.0.0-alpha.1.
  return pre_release.size() <=> other.pre_release.size();
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto invalid = [&] { return std::unexpected(fmt::format("invalid version `{}`", text)); };
  std::string_view rest = text;
  // Only one leading 'v' is dropped, so "vv1.0.0" still fails.
  if (rest.starts_with('v')) rest.remove_prefix(1);
  SemVer v;
  // "1.0.0-rc.1+b.5" gives build "b.5", pre-release ["rc", "1"] and core 1.0.0. A '-' inside the
  // build does not start a pre-release, because the build is cut off first.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = rest.substr(plus + 1);
    for (auto id : split(v.build, '.')) {
      if (!valid_identifier(id)) return invalid();
    }
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      // Build identifiers may have leading zeros but numeric pre-release ones may not, so
      // "1.0.0-01" fails.
      if (!valid_identifier(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) {
        return invalid();
      }
      v.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  // A version with fewer parts fails here: "1.2" splits into two pieces.
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return invalid();
  }
  return v;
}

}  // namespace brask::update
