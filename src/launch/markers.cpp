/*
 * Reads and writes completion markers, files holding a Unix time in seconds. A marker is fresh
 * when its stamp parses and lies less than `kMarkerFreshSeconds` before `now`. Without a `now`, a
 * marker reads as stale and writing one fails with the system-time message.
 */
#include "launch/markers.hpp"

#include <charconv>

#include "shared/files.hpp"

namespace brask::launch {
namespace {

// More than the longest marker ("+" and twenty digits): anything longer is not one.
constexpr std::size_t kMarkerCap = 64;

std::optional<std::uint64_t> parse_stamp(std::string_view text) {
  // One leading '+' is allowed, and the rest must be digits to the end. So "+123" parses, while
  // "123\n" and "+" do not.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool completion_marker_is_fresh(const std::filesystem::path& marker,
                                std::optional<std::uint64_t> now) {
  if (!now) return false;
  auto text = shared::read_file(marker, kMarkerCap);
  if (!text) return false;
  auto stamp = parse_stamp(*text);
  // A stamp later than `now` makes the unsigned difference wrap to a huge value, so such a marker
  // reads as stale.
  return stamp && *now - *stamp < kMarkerFreshSeconds;
}

std::expected<void, std::string> write_completion_marker(const std::filesystem::path& marker,
                                                         std::optional<std::uint64_t> now) {
  if (!now) return std::unexpected(std::string(kIncorrectSystemTime));
  // The marker holds the bare decimal seconds, with no sign or newline.
  auto written = shared::atomic_write(marker, std::to_string(*now));
  if (!written) return std::unexpected(shared::os_error_text(written.error()));
  return {};
}

}  // namespace brask::launch
