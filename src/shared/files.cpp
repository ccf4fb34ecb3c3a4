#include "shared/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "shared/paths.hpp"
#include "shared/uuid.hpp"

namespace brask::shared {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Everything left in `fd`; more than `max_bytes` fails with `file_too_large`.
std::expected<std::string, std::error_code> read_all(int fd, std::size_t max_bytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return out;
    if (static_cast<size_t>(n) > max_bytes - out.size()) {
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

// How `PendingFile::open_beside` names a temporary: the file's name, the mark, and the first
// digits of a random UUID (lower-case hexadecimal).
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kTemporaryDigits = 8;

// Whether `name` ends with one temporary suffix; `name` loses it when it does.
bool strip_temporary_suffix(std::string_view& name) {
  constexpr size_t kSuffix = kTemporaryMark.size() + kTemporaryDigits;
  if (name.size() <= kSuffix) return false;
  auto suffix = name.substr(name.size() - kSuffix);
  if (!suffix.starts_with(kTemporaryMark)) return false;
  bool digits = std::ranges::all_of(suffix.substr(kTemporaryMark.size()), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (digits) name.remove_suffix(kSuffix);
  return digits;
}

bool is_temporary_of_a_store(std::string_view name, std::span<const std::string_view> stores) {
  if (!strip_temporary_suffix(name)) return false;
  auto is_store = [&](std::string_view n) { return std::ranges::find(stores, n) != stores.end(); };
  if (is_store(name)) return true;
  return strip_temporary_suffix(name) && is_store(name);
}

}  // namespace

std::expected<PendingFile, std::error_code> PendingFile::open_beside(
    const std::filesystem::path& path, std::filesystem::perms mode) {
  auto temp = path;
  temp += std::string(kTemporaryMark) + random_uuid_v4().substr(0, kTemporaryDigits);
  return open(temp, O_EXCL, mode);
}

std::expected<PendingFile, std::error_code> PendingFile::open_at(const std::filesystem::path& temp,
                                                                 std::filesystem::perms mode) {
  // A leftover is removed rather than emptied: were it a link, writing through it would land
  // outside the destination's folder.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  return open(temp, O_EXCL, mode);
}

std::expected<PendingFile, std::error_code> PendingFile::open(const std::filesystem::path& temp,
                                                              int flags,
                                                              std::filesystem::perms mode) {
  PendingFile file;
  file.fd_ =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, static_cast<mode_t>(mode));
  if (file.fd_ < 0) return std::unexpected(last_error());
  file.temp_ = temp;
  // The umask may have narrowed the mode; secrets need exactly what was asked.
  if (::fchmod(file.fd_, static_cast<mode_t>(mode)) != 0) return std::unexpected(last_error());
  return file;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temp_(std::move(other.temp_)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    temp_ = std::move(other.temp_);
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
    ::unlink(temp_.c_str());
  }
}

std::expected<void, std::error_code> PendingFile::write(std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

std::expected<void, std::error_code> PendingFile::commit(const std::filesystem::path& path) {
  if (::fsync(fd_) != 0) return std::unexpected(last_error());
  return commit_unsynced(path);
}

std::expected<void, std::error_code> PendingFile::commit_unsynced(
    const std::filesystem::path& path) {
  int fd = std::exchange(fd_, -1);
  std::error_code ec;
  if (::close(fd) != 0) {
    ec = last_error();
  } else if (::rename(temp_.c_str(), path.c_str()) != 0) {
    ec = last_error();
  }
  if (ec) {
    ::unlink(temp_.c_str());
    return std::unexpected(ec);
  }
  return {};
}

std::expected<bool, std::error_code> PendingFile::commit_if_absent(
    const std::filesystem::path& path) {
  if (::fsync(fd_) != 0) return std::unexpected(last_error());
  ::close(std::exchange(fd_, -1));
  // link() refuses an existing name where rename() would replace it.
  std::error_code ec;
  bool created = ::link(temp_.c_str(), path.c_str()) == 0;
  if (!created && errno != EEXIST) ec = last_error();
  ::unlink(temp_.c_str());
  if (ec) return std::unexpected(ec);
  return created;
}

std::expected<void, std::error_code> sync_file_systems(
    const std::vector<std::filesystem::path>& places) {
  std::vector<dev_t> synced;
  for (const auto& place : places) {
    struct stat st {};
    if (::stat(place.c_str(), &st) != 0) return std::unexpected(last_error());
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    int fd = ::open(place.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(last_error());
    // Reports a write-back failure since the file system was last synced, too.
    int result = ::syncfs(fd);
    std::error_code ec = result != 0 ? last_error() : std::error_code();
    ::close(fd);
    if (ec) return std::unexpected(ec);
    synced.push_back(st.st_dev);
  }
  return {};
}

std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path,
                                                  std::string_view bytes,
                                                  std::filesystem::perms mode) {
  auto file = PendingFile::open_beside(path, mode);
  if (!file) return std::unexpected(file.error());
  if (auto r = file->write(bytes); !r) return r;
  return file->commit(path);
}

std::expected<bool, std::error_code> create_if_absent(const std::filesystem::path& path,
                                                      std::string_view bytes,
                                                      std::filesystem::perms mode) {
  auto file = PendingFile::open_beside(path, mode);
  if (!file) return std::unexpected(file.error());
  if (auto r = file->write(bytes); !r) return std::unexpected(r.error());
  return file->commit_if_absent(path);
}

std::expected<void, std::error_code> atomic_copy(const std::filesystem::path& from,
                                                 const std::filesystem::path& to,
                                                 std::filesystem::perms mode) {
  auto file = PendingFile::open_beside(to, mode);
  if (!file) return std::unexpected(file.error());
  // On failure the pending file is removed and `to` stays as it was.
  auto copied = read_in_pieces(from, [&](std::string_view piece) { return file->write(piece); });
  if (!copied) return copied;
  return file->commit(to);
}

std::expected<void, std::error_code> read_in_pieces(
    const std::filesystem::path& path,
    const std::function<std::expected<void, std::error_code>(std::string_view piece)>& take) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected(opened.error());
  int fd = *opened;
  auto result = [&]() -> std::expected<void, std::error_code> {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Large enough that one read per piece keeps the disk and the consumer busy, small enough to
    // stay in the cache of a core.
    thread_local std::vector<char> buffer(256 * 1024);
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      if (n == 0) return {};
      if (auto taken = take(std::string_view(buffer.data(), static_cast<size_t>(n))); !taken) {
        return taken;
      }
    }
  }();
  ::close(fd);
  return result;
}

std::expected<std::filesystem::path, std::error_code> move_aside_corrupt(
    const std::filesystem::path& path, long long unix_seconds) {
  auto target = path;
  target += fmt::format(".corrupt-{}", unix_seconds);
  // Two failures within one second must not overwrite the first copy.
  for (int n = 1; std::filesystem::exists(target); ++n) {
    target = path;
    target += fmt::format(".corrupt-{}-{}", unix_seconds, n);
  }
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) return std::unexpected(ec);
  return target;
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      size_t max_bytes) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  auto out = [&]() -> std::expected<std::string, std::error_code> {
    struct stat st {};
    if (::fstat(*fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > max_bytes) {
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    // The file may still grow while it is read: read_all keeps to the cap.
    return read_all(*fd, max_bytes);
  }();
  ::close(*fd);
  return out;
}

std::expected<void, std::error_code> replace_with_symlink(const std::filesystem::path& link,
                                                          const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target && !ec) {
    return {};
  }
  fs::create_directories(link.parent_path(), ec);
  if (ec) return std::unexpected(ec);
  fs::path temp = link;
  temp += ".link-" + random_uuid_v4().substr(0, 8);
  fs::create_symlink(target, temp, ec);
  if (ec) return std::unexpected(ec);
  fs::rename(temp, link, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(ec);
  }
  return {};
}

std::filesystem::path StoreLock::lock_file(const std::filesystem::path& store) {
  auto lock = store;
  lock += ".lock";
  return lock;
}

std::expected<StoreLock, std::error_code> StoreLock::acquire(std::mutex& in_process,
                                                             const std::filesystem::path& store) {
  std::unique_lock held(in_process);
  auto path = lock_file(store);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(last_error());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    auto ec = last_error();
    ::close(fd);
    return std::unexpected(ec);
  }
  return StoreLock(std::move(held), fd);
}

StoreLock::StoreLock(StoreLock&& other) noexcept
    : held_(std::move(other.held_)), fd_(std::exchange(other.fd_, -1)) {}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    release();
    held_ = std::move(other.held_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

StoreLock::~StoreLock() { release(); }

void StoreLock::release() {
  // The file lock goes first: the next thread of this process takes the mutex and then waits
  // on the file, never the other way round.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (held_.owns_lock()) held_.unlock();
}

size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                std::span<const std::string_view> stores,
                                std::chrono::seconds older_than) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  auto now = std::filesystem::file_time_type::clock::now();
  size_t removed = 0;
  for (const auto& entry : it) {
    if (!is_temporary_of_a_store(entry.path().filename().native(), stores)) continue;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    auto changed = entry.last_write_time(ec);
    if (ec || now - changed < older_than) continue;
    if (std::filesystem::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

std::expected<int, std::error_code> open_regular_file(const std::filesystem::path& path) {
  // Non-blocking, so that opening a pipe does not wait for a writer before it is refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  std::error_code ec;
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
  } else if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::invalid_argument);
  }
  if (ec) {
    ::close(fd);
    return std::unexpected(ec);
  }
  return fd;
}

std::expected<int, std::error_code> open_regular_file_beneath(
    const std::filesystem::path& base, const std::filesystem::path& relative) {
  if (!is_safe_relative_path(relative.native())) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  int dir = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(last_error());
  std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_DIRECTORY with O_NOFOLLOW: a link in the folder's place fails instead of being taken.
    int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    auto ec = last_error();
    ::close(dir);
    if (next < 0) return std::unexpected(ec);
    dir = next;
  }
  int fd = ::openat(dir, parts.back().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  auto ec = last_error();
  ::close(dir);
  if (fd < 0) return std::unexpected(ec);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ec = last_error();
  } else if (!S_ISREG(st.st_mode)) {
    ec = std::make_error_code(std::errc::invalid_argument);
  } else {
    return fd;
  }
  ::close(fd);
  return std::unexpected(ec);
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", ec.message(), ec.value());
  }
  return ec.message();
}

}  // namespace brask::shared
