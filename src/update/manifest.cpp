/*
 * Turns a release manifest, already parsed as JSON, into a Release, and reads the RFC 3339 time
 * that its "pub_date" carries. parse_release_manifest checks the top-level fields first. It then
 * picks the package object, which is the platform's entry when "platforms" exists and the manifest
 * itself otherwise, and reads "url" and "signature" from it. Each failure returns the first
 * problem found as text. parse_rfc3339 reads fixed-position fields through digits, checks the
 * calendar with the shared calendar helpers and subtracts the zone offset.
 */
#include "update/manifest.hpp"

#include <fmt/format.h>

#include <charconv>

#include "shared/calendar.hpp"

namespace brask::update {
namespace {

// Reads exactly `count` decimal digits starting at `at`, and returns false when they run past the
// end of the text, so callers can index fixed positions without their own bounds check.
bool digits(std::string_view text, size_t at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  // from_chars would take a leading minus sign, letting "-1" through as an hour or a minute.
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + count, out);
  // The end check makes a partly read field fail; from_chars also fails on a value too large for
  // int.
  return ec == std::errc() && end == text.data() + at + count;
}

// `where` is appended to the message, for example " for the platform `linux-x86_64`", to name the
// object that lacked the key; a key holding a non-string counts as absent.
std::expected<std::string, std::string> required_text(const SortedJson& object, const char* key,
                                                      std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return std::unexpected(fmt::format("the release manifest has no text \"{}\"{}", key, where));
  }
  return it->get<std::string>();
}

}  // namespace

std::expected<std::int64_t, std::string> parse_rfc3339(std::string_view text) {
  auto invalid = [&] { return std::unexpected(fmt::format("invalid date `{}`", text)); };
  int year, month, day, hour, minute, second;
  // The layout is fixed: YYYY-MM-DD at 0, the separator at 10 and hh:mm:ss at 11. Twenty
  // characters is the shortest form, the 19 of the date and time plus a one-letter zone such as
  // "Z".
  if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' ||
      !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second)) {
    return invalid();
  }
  // A second of 60 passes as a leap second; 23:59:60 then gives 86400 seconds into the day, the
  // same value as the next midnight.
  if (!shared::valid_date(year, month, day) || hour > 23 || minute > 59 || second > 60) {
    return invalid();
  }
  size_t at = 19;
  // Fraction digits are only skipped, so ".123456" does not change the result; a dot with no
  // digits after it is refused.
  if (text[at] == '.') {
    ++at;
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return invalid();
  }
  int offset = 0;
  // Whatever follows must be the whole zone, so a text with no zone or with trailing characters
  // fails.
  std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) ||
        zone[3] != ':' || !digits(zone, 4, 2, om) || oh > 23 || om > 59) {
      return invalid();
    }
    // "+02:00" gives 7200 and "-04:30" gives -16200; subtracting the offset below turns local time
    // into UTC.
    offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  // For "2024-05-01T12:00:00+02:00": 19844 days give 1714521600, plus 43200 for noon, minus the
  // 7200 offset, is 1714557600.
  std::int64_t seconds =
      shared::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
          86400 +
      hour * 3600 + minute * 60 + second;
  return seconds - offset;
}

std::expected<Release, std::string> parse_release_manifest(const SortedJson& manifest,
                                                           std::string_view platform_key) {
  if (!manifest.is_object()) return std::unexpected("the release manifest is not a JSON object");
  Release release;
  auto version = required_text(manifest, "version", "");
  if (!version) return std::unexpected(version.error());
  release.version = std::move(*version);

  // An absent or null "notes" or "pub_date" leaves the field unset; any other non-string value is
  // an error rather than being skipped.
  if (auto it = manifest.find("notes"); it != manifest.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected("the release manifest's \"notes\" is not text");
    release.notes = it->get<std::string>();
  }
  if (auto it = manifest.find("pub_date"); it != manifest.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected("the release manifest's \"pub_date\" is not text");
    auto date = parse_rfc3339(it->get_ref<const std::string&>());
    if (!date) return std::unexpected(date.error());
    release.date = *date;
  }

  // Without "platforms", url and signature come from the top level and `where` stays empty; with
  // it, top-level url and signature are ignored.
  const SortedJson* package = &manifest;
  std::string where;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    auto entry =
        platforms->is_object() ? platforms->find(std::string(platform_key)) : platforms->end();
    // A "platforms" that is not an object, lacks the key or maps it to a non-object all give the
    // same not-found message.
    if (!platforms->is_object() || entry == platforms->end() || !entry->is_object()) {
      return std::unexpected(fmt::format(
          "the platform `{}` was not found in the release manifest's platforms", platform_key));
    }
    package = &*entry;
    where = fmt::format(" for the platform `{}`", platform_key);
  }
  // "url" is checked before "signature", so a package lacking both reports the url.
  auto url = required_text(*package, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = required_text(*package, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

}  // namespace brask::update
