#include "instance/last_played.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "shared/utf8.hpp"

namespace brask::instance {
namespace {

constexpr std::string_view kMarker = "created this file at ";
constexpr std::size_t kMaxLines = 10;
// The header is among the first lines, each short; a script whose first lines run past this is
// not read further, so a huge line cannot make the listing read without end.
constexpr std::size_t kMaxHeadBytes = 64u << 10;
constexpr std::size_t kReadStep = 4096;

// An unsigned 64-bit decimal number: one optional '+', then digits only.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse_last_played_line(std::string_view line) {
  size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view piece = line.substr(at + kMarker.size());
  piece = piece.substr(0, piece.find(kMarker));
  while (piece.ends_with('.')) piece.remove_suffix(1);
  return parse_u64(piece);
}

std::optional<std::uint64_t> read_last_played(const std::filesystem::path& folder) {
  auto script = folder / ".cache" / std::string(kLaunchScriptName);
  // Non-blocking, so that a pipe in the script's place is refused rather than waited on.
  int fd = ::open(script.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The head is read in small steps until it holds the lines looked at: the header is near the
  // top, and the listing reads the script of every instance.
  std::string head;
  struct stat st {};
  bool more = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::size_t lines = 0;
  while (more && lines < kMaxLines && head.size() < kMaxHeadBytes) {
    std::size_t got = head.size();
    head.resize(std::min(got + kReadStep, kMaxHeadBytes));
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) {
      head.resize(got);
      continue;
    }
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    more = n > 0;
    head.resize(got + static_cast<std::size_t>(n));
    lines += static_cast<std::size_t>(std::count(head.begin() + got, head.end(), '\n'));
  }
  ::close(fd);
  bool whole = !more || lines >= kMaxLines;

  std::string_view rest = head;
  for (std::size_t line = 0; line < kMaxLines; ++line) {
    size_t end = rest.find('\n');
    // A line the head does not hold whole ends the search, unless it is the file's last.
    if (end == std::string_view::npos && !whole) return std::nullopt;
    std::string_view text = rest.substr(0, end);
    if (text.empty() && end == std::string_view::npos) return std::nullopt;  // the end
    if (!shared::is_valid_utf8(text)) return std::nullopt;
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (auto value = parse_last_played_line(text)) return value;
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace brask::instance
