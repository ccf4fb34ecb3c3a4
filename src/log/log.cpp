#include "log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "log/log_targets.hpp"
#include "log/stdout.hpp"
#include "shared/enum_names.hpp"

namespace brask::log {
namespace {

std::tm utc(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

constexpr mode_t kLogFileMode = 0600;
// Rotations of one second past the first two that find a name of their own.
constexpr int kMaxSameSecondFiles = 999;

// Moves `from` to `to` unless `to` exists: 0, or the error (EEXIST when `to` exists).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a link cannot replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

namespace {

constexpr auto kLevels = shared::enum_names<Level>({
    {Level::Trace, "TRACE"},
    {Level::Debug, "DEBUG"},
    {Level::Info, "INFO"},
    {Level::Warn, "WARN"},
    {Level::Error, "ERROR"},
});

}  // namespace

std::string_view level_name(Level level) { return kLevels.text(level); }

std::string safe_log_text(std::string_view text, size_t max_bytes) {
  size_t cut = text.size() > max_bytes ? text.size() - max_bytes : 0;
  if (cut > 0) {
    text = text.substr(0, max_bytes);
    // Not in the middle of a UTF-8 sequence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
      text.remove_suffix(1);
      ++cut;
    }
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) {
      text.remove_suffix(1);
      ++cut;
    }
  }
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u == '\n') {
      out += "\\n";
    } else if (u == '\r') {
      out += "\\r";
    } else if ((u < 0x20 && u != '\t') || u == 0x7F) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out.push_back(c);
    }
  }
  if (cut > 0) out += fmt::format(" [{} bytes cut]", cut);
  return out;
}

std::string format_line(const Record& record) {
  std::tm tm = utc(record.time);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, record.target,
                     level_name(record.level), record.message);
}

Logger& Logger::global() {
  static Logger logger;
  return logger;
}

void Logger::add_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

void Logger::remove_sink(const std::shared_ptr<Sink>& sink) {
  std::lock_guard lock(mutex_);
  std::erase(sinks_, sink);
}

void Logger::set_clock(Clock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void Logger::log(Level level, std::string_view target, std::string message) {
  if (level < Level::Debug) return;
  std::vector<std::shared_ptr<Sink>> sinks;
  Record record;
  {
    std::lock_guard lock(mutex_);
    if (sinks_.empty()) return;
    sinks = sinks_;
    record.time = clock_ ? clock_() : std::chrono::system_clock::now();
  }
  record.level = level;
  // One record is one line of every output: a text of the page, a server or the game can
  // neither start a line of its own (a forged protocol answer) nor fill the log.
  record.target = safe_log_text(target, kMaxTargetBytes);
  record.message = safe_log_text(message, kMaxMessageBytes);
  std::string line = format_line(record);
  for (auto& sink : sinks) sink->write(record, line);
}

void StdoutSink::write(const Record&, const std::string& line) { write_stdout_line(line); }

FileSink::FileSink(std::filesystem::path folder, std::string package, Clock clock,
                   std::uintmax_t max_bytes, size_t keep, Writer writer, Opener opener)
    : folder_(std::move(folder)),
      package_(std::move(package)),
      current_(folder_ / (package_ + ".log")),
      clock_(std::move(clock)),
      max_bytes_(max_bytes),
      keep_(keep),
      writer_(std::move(writer)),
      opener_(std::move(opener)) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  open_current();
  if (size_ > 0 && size_ >= max_bytes_) rotate(1);
  prune(keep_);
}

FileSink::~FileSink() { close_current(); }

void FileSink::open_current() {
  size_ = 0;
  mid_line_ = false;
  // A few rounds at most: each one that is repeated saw the name change under it.
  for (int round = 0; round < 4 && fd_ < 0; ++round) {
    // Only a plain file with one name is the log: through a link of either kind the lines would
    // reach another file of the user's (and make it private), and a dangling one would make its
    // target. What stands there instead is put out of the way first.
    struct stat found {};
    if (::lstat(current_.c_str(), &found) == 0 &&
        (!S_ISREG(found.st_mode) || found.st_nlink != 1) &&
        !set_aside_current(found.st_mode, found.st_nlink)) {
      return;
    }
    // Read and write, to see whether the file ends inside a line; write only when it cannot be
    // read. Without following a link, and without blocking on a pipe put there meanwhile.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open_file(O_RDWR | kFlags);
    if (fd < 0 && errno != ELOOP && errno != ENXIO) fd = open_file(O_WRONLY | kFlags);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENXIO) continue;  // swapped for a link or a pipe meanwhile
      return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    // A file made before log files were kept private, or under a narrower umask.
    (void)::fchmod(fd_, kLogFileMode);
    if (st.st_size <= 0) return;
    size_ = static_cast<std::uintmax_t>(st.st_size);
    char last = '\n';
    if (::pread(fd_, &last, 1, st.st_size - 1) == 1) mid_line_ = last != '\n';
  }
}

int FileSink::open_file(int flags) const {
  return opener_ ? opener_(current_.c_str(), flags, kLogFileMode)
                 : ::open(current_.c_str(), flags, kLogFileMode);
}

bool FileSink::set_aside_current(mode_t mode, nlink_t links) {
  // A link, of either kind, is only a name: the file it names keeps its bytes and its mode.
  bool symbolic = S_ISLNK(mode);
  if (symbolic || (S_ISREG(mode) && links != 1)) {
    if (::unlink(current_.c_str()) != 0 && errno != ENOENT) return false;
    note_ = fmt::format("The log file {} was {}: the name was removed and a new log file made",
                        current_.string(),
                        symbolic ? "a symbolic link" : "a second name of another file");
    return true;
  }
  // Anything else (a folder, a pipe) is kept for its owner, beside the log.
  std::time_t now =
      std::chrono::system_clock::to_time_t(clock_ ? clock_() : std::chrono::system_clock::now());
  for (int n = 0; n <= kMaxSameSecondFiles; ++n) {
    auto kept = current_;
    kept += n == 0 ? fmt::format(".corrupt-{}", now) : fmt::format(".corrupt-{}-{}", now, n);
    int error = rename_no_replace(current_, kept);
    if (error == EEXIST) continue;
    if (error == ENOENT) return true;  // gone meanwhile
    if (error != 0) return false;
    note_ = fmt::format("The log file {} was not a plain file: it was kept as {}",
                        current_.string(), kept.string());
    return true;
  }
  return false;
}

void FileSink::close_current() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FileSink::write(const Record& record, const std::string& line) {
  std::lock_guard lock(mutex_);
  // A log that could not be opened (no free inode, too many open files) is tried again at
  // each record, so the lines come back once there is room.
  if (fd_ < 0) open_current();
  // Kept until there is a file to write it in.
  if (fd_ >= 0 && !note_.empty()) {
    // One line like every record, whatever the folder's name holds.
    Record note{record.time, Level::Warn, std::string(log_targets::kLog),
                safe_log_text(note_, kMaxMessageBytes)};
    note_.clear();
    append(format_line(note));
  }
  append(line);
}

void FileSink::append(const std::string& line) {
  std::uintmax_t bytes = line.size() + 1 + (mid_line_ ? 1 : 0);
  if (size_ > 0 && size_ + bytes > max_bytes_) rotate(bytes);
  if (fd_ < 0) return;
  std::string out;
  out.reserve(line.size() + 2);
  if (mid_line_) out += '\n';
  out += line;
  out += '\n';
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = writer_ ? writer_(fd_, out.data() + done, out.size() - done)
                        : ::write(fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a full disk: the record is lost, not the log
    done += static_cast<size_t>(n);
  }
  size_ += done;
  if (done > 0) mid_line_ = out[done - 1] != '\n';
}

bool FileSink::room_for(std::uintmax_t bytes) const {
  struct statvfs disk {};
  // A file system that tells no size (some network and user-space ones) is taken to have room.
  if (::statvfs(folder_.c_str(), &disk) != 0 || disk.f_blocks == 0) return true;
  // The blocks kept for the system administrator are there for a launcher run as root.
  std::uintmax_t blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  return blocks * disk.f_frsize >= bytes;
}

void FileSink::rotate(std::uintmax_t bytes) {
  // On a disk without room for the record, a new file would stay empty and the oldest log would
  // be pruned for it: the current file stays the log, taking what still fits.
  if (!room_for(bytes)) return;
  std::tm tm = utc(clock_ ? clock_() : std::chrono::system_clock::now());
  auto stamp = fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", package_, tm.tm_year + 1900,
                           tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  auto dated = folder_ / (stamp + ".log");
  struct stat st {};
  if (::lstat(dated.c_str(), &st) == 0) {
    auto bak = dated;
    bak += ".bak";
    (void)rename_no_replace(dated, bak);
  }
  int error = rename_no_replace(current_, dated);
  // More than one file in a second: each later one takes the next free number, which sorts
  // after the ones before it.
  for (int n = 1; error == EEXIST && n <= kMaxSameSecondFiles; ++n) {
    error = rename_no_replace(current_, folder_ / fmt::format("{}_{:03}.log", stamp, n));
  }
  // A file that could not be moved stays the log, longer than the limit, rather than lose a
  // record; one that is gone is made again.
  if (error != 0 && error != ENOENT) return;
  close_current();
  open_current();
  if (error == 0) prune(keep_);
}

void FileSink::prune(size_t keep) {
  std::vector<std::string> names;
  std::error_code ec;
  std::string prefix = package_ + "_";
  for (auto it = std::filesystem::directory_iterator(folder_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 4) continue;
    bool dated = name.ends_with(".log");
    if (!dated && !name.ends_with(".log.bak")) continue;
    std::error_code status_ec;
    // Older files, made before log files were kept private, are closed too.
    // Through no link, and not a file that has another name elsewhere (whose mode is its
    // owner's).
    if (it->symlink_status(status_ec).type() == std::filesystem::file_type::regular) {
      int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      struct stat st {};
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        (void)::fchmod(fd, kLogFileMode);
      }
      if (fd >= 0) ::close(fd);
    }
    if (dated) names.push_back(std::move(name));
  }
  // Sorting by the middle text sorts by the date and time it holds.
  std::sort(names.begin(), names.end());
  for (size_t i = 0; names.size() - i > keep; ++i) {
    std::filesystem::remove(folder_ / names[i], ec);
  }
}

}  // namespace brask::log
