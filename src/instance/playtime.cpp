#include "instance/playtime.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "instance/gzip_file.hpp"
#include "instance/log_targets.hpp"
#include "log/log.hpp"
#include "shared/utf8.hpp"

namespace brask::instance {
namespace {

constexpr std::size_t kPlaytimePiece = 256u << 10;

bool digit(char c) { return c >= '0' && c <= '9'; }
std::uint32_t two_digits(const char* p) {
  return static_cast<std::uint32_t>((p[0] - '0') * 10 + (p[1] - '0'));
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
std::size_t sequence_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return 2;
  if (c >= 0xe0 && c <= 0xef) return 3;
  if (c >= 0xf0 && c <= 0xf4) return 4;
  return 0;
}

// Reads a plain file piece by piece into `scanner`; false when it cannot be read.
bool scan_plain_file(const std::filesystem::path& file, LogScanner& scanner) {
  // Non-blocking, so that a pipe put in the log's place is refused rather than waited on.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A small log gets a small buffer: large ones go to the system and back on every call.
  std::size_t size =
      std::clamp<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096, kPlaytimePiece);
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    scanner.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
}

}  // namespace

std::optional<std::uint32_t> parse_log_timestamp(std::string_view line) {
  if (line.size() < 10 || line[0] != '[' || line[3] != ':' || line[6] != ':' || line[9] != ']') {
    return std::nullopt;
  }
  for (std::size_t i : {1, 2, 4, 5, 7, 8}) {
    if (!digit(line[i])) return std::nullopt;
  }
  std::uint32_t hours = two_digits(&line[1]);
  std::uint32_t minutes = two_digits(&line[4]);
  std::uint32_t seconds = two_digits(&line[7]);
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return hours * 3600 + minutes * 60 + seconds;
}

void LogScanner::check_utf8(std::string_view bytes) {
  if (!valid_) return;
  // Complete a sequence that the previous piece cut off.
  while (carry_size_ > 0 && !bytes.empty()) {
    carry_[carry_size_++] = bytes.front();
    bytes.remove_prefix(1);
    std::size_t need = sequence_length(static_cast<unsigned char>(carry_[0]));
    if (carry_size_ < need) {
      auto fault = shared::find_utf8_fault(std::string_view(carry_, carry_size_));
      if (fault && fault->invalid_length > 0) valid_ = false;
      if (!valid_) return;
      continue;
    }
    if (!shared::is_valid_utf8(std::string_view(carry_, carry_size_))) valid_ = false;
    carry_size_ = 0;
    if (!valid_) return;
  }
  auto fault = shared::find_utf8_fault(bytes);
  if (!fault) return;
  if (fault->invalid_length > 0) {
    valid_ = false;
    return;
  }
  // A sequence cut by the end of this piece: at most three bytes, finished by the next piece.
  std::string_view rest = bytes.substr(fault->valid_up_to);
  std::memcpy(carry_, rest.data(), rest.size());
  carry_size_ = rest.size();
}

void LogScanner::end_line() {
  if (head_size_ == sizeof head_) {
    if (auto stamp = parse_log_timestamp(std::string_view(head_, head_size_))) {
      if (!start_) {
        start_ = stamp;
      } else if (*stamp > *start_) {
        end_ = stamp;
      }
    }
  }
  head_size_ = 0;
}

void LogScanner::feed(std::string_view bytes) {
  check_utf8(bytes);
  if (!valid_) return;
  const char* p = bytes.data();
  const char* stop = p + bytes.size();
  while (p < stop) {
    const char* line_end = static_cast<const char*>(std::memchr(p, '\n', stop - p));
    const char* piece_end = line_end ? line_end : stop;
    if (head_size_ < sizeof head_) {
      std::size_t take = std::min<std::size_t>(sizeof head_ - head_size_, piece_end - p);
      std::memcpy(head_ + head_size_, p, take);
      head_size_ += take;
    }
    if (!line_end) break;
    end_line();
    p = line_end + 1;
  }
}

std::uint64_t LogScanner::finish() {
  // The last line may end without a line feed.
  end_line();
  if (!valid_ || carry_size_ > 0 || !start_ || !end_) return 0;
  return *end_ - *start_;
}

std::uint64_t log_play_duration(const std::filesystem::path& file, std::size_t max_inflated) {
  LogScanner scanner;
  if (file.filename() == "latest.log") {
    if (!scan_plain_file(file, scanner)) return 0;
    return scanner.finish();
  }
  auto outcome =
      inflate_gzip_file(file, max_inflated, [&](std::string_view bytes) { scanner.feed(bytes); });
  if (outcome == InflateOutcome::TooLarge) {
    log::warn(log_targets::kInstance, "Skipped the log {}: it inflates past {} MiB", file.string(),
              max_inflated >> 20);
  }
  if (outcome != InflateOutcome::Done) return 0;
  return scanner.finish();
}

std::expected<std::vector<std::filesystem::path>, std::error_code> list_log_files(
    const std::filesystem::path& logs) {
  DIR* dir = ::opendir(logs.c_str());
  if (!dir) return std::unexpected(std::error_code(errno, std::system_category()));
  std::unique_ptr<DIR, int (*)(DIR*)> close(dir, ::closedir);
  std::vector<std::filesystem::path> files;
  int dir_fd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;  // the end, or an entry that cannot be read: what was found counts
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      regular = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) files.push_back(logs / entry->d_name);
  }
  return files;
}

std::uint64_t sum_log_play_durations(const std::vector<std::filesystem::path>& files,
                                     std::size_t max_inflated) {
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, files.size(), 1), std::uint64_t{0},
      [&](const tbb::blocked_range<std::size_t>& range, std::uint64_t sum) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          sum += log_play_duration(files[i], max_inflated);
        }
        return sum;
      },
      std::plus<>());
}

std::expected<std::uint64_t, InstanceError> calculate_playtime(const std::filesystem::path& folder,
                                                               std::size_t max_inflated) {
  auto files = list_log_files(folder / "logs");
  if (!files) {
    // The game makes the folder on its first start: an instance never played has played 0 s.
    std::error_code ec;
    if (files.error() == std::errc::no_such_file_or_directory &&
        std::filesystem::is_directory(folder, ec)) {
      return 0;
    }
    return std::unexpected(InstanceError::io(files.error()));
  }
  return sum_log_play_durations(*files, max_inflated);
}

}  // namespace brask::instance
