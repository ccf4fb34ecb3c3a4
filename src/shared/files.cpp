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
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "shared/log_targets.hpp"
#include "shared/uuid.hpp"

namespace brask::shared {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Whether the name `path` holds the open file `fd` itself, as its one name: no error when it
// does, `no_such_file_or_directory` when the name is gone, `resource_unavailable_try_again` when
// it names another file.
std::error_code name_holds(int fd, const std::filesystem::path& path) {
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return last_error();
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino || !S_ISREG(held.st_mode) ||
      held.st_nlink != 1) {
    return std::make_error_code(std::errc::resource_unavailable_try_again);
  }
  return {};
}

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

std::expected<PendingFile, std::error_code> PendingFile::try_lock_at(
    const std::filesystem::path& temp, std::filesystem::perms mode) {
  // A few rounds at most: each one that is repeated saw the name change under it.
  for (int round = 0; round < 8; ++round) {
    // What is not a plain file of its own is removed rather than opened: writing through a link
    // would land outside the destination's folder, emptying a second name would empty another
    // file, and opening a device or a pipe may block or act.
    struct stat found {};
    if (::lstat(temp.c_str(), &found) == 0 && (!S_ISREG(found.st_mode) || found.st_nlink != 1)) {
      if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
    }
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                    static_cast<mode_t>(mode));
    if (fd < 0) {
      // Swapped for a link or a pipe since it was looked at.
      if (errno == ELOOP || errno == ENXIO) continue;
      return std::unexpected(last_error());
    }
    PendingFile file;
    file.fd_ = fd;
    file.temp_ = temp;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      auto ec = errno == EWOULDBLOCK
                    ? std::make_error_code(std::errc::resource_unavailable_try_again)
                    : last_error();
      ::close(std::exchange(file.fd_, -1));
      return std::unexpected(ec);
    }
    // The holder before us may have renamed the file into place or removed it between our open
    // and our lock: what is locked must still be what the name holds.
    if (name_holds(fd, temp)) {
      ::close(std::exchange(file.fd_, -1));
      continue;
    }
    file.locked_ = true;
    // A leftover of a killed process is written over from its start.
    if (::ftruncate(fd, 0) != 0) return std::unexpected(last_error());
    // The umask may have narrowed the mode.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return std::unexpected(last_error());
    return file;
  }
  return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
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
    : fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      locked_(std::exchange(other.locked_, false)) {}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    temp_ = std::move(other.temp_);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  if (fd_ < 0) return;
  if (locked_) {
    // Removed while it is still held: once closed, the name may be another process's file. A
    // name that another writer took meanwhile holds that writer's file, which stays.
    if (!name_holds(fd_, temp_)) ::unlink(temp_.c_str());
    ::close(std::exchange(fd_, -1));
    return;
  }
  ::close(std::exchange(fd_, -1));
  ::unlink(temp_.c_str());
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

void PendingFile::mark_busy() {
  if (fd_ >= 0) ::futimens(fd_, nullptr);
}

std::expected<void, std::error_code> PendingFile::commit(const std::filesystem::path& path) {
  if (::fsync(fd_) != 0) return std::unexpected(last_error());
  return commit_unsynced(path);
}

std::expected<void, std::error_code> PendingFile::commit_unsynced(
    const std::filesystem::path& path) {
  if (locked_) {
    // Renamed while it is still held, so that no other process can take the name over; and only
    // while the name is still this file's. Two writers that met a stale link or pipe at the name
    // may each have removed the name after the other made its file there: the one whose file
    // lost its name must not rename the other's half-written file into place.
    std::error_code ec = name_holds(fd_, temp_);
    if (!ec && ::rename(temp_.c_str(), path.c_str()) != 0) ec = last_error();
    if (ec) {
      discard();
      return std::unexpected(ec);
    }
    if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(last_error());
    return {};
  }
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

namespace {

long long unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A failed read or write of a store names it: "No space left on device" alone does not tell
// the data folder from the cache.
StoreError store_error(const std::filesystem::path& store, const std::error_code& ec) {
  return {ec, fmt::format("{}: {}", store.string(), os_error_text(ec))};
}

// A lock file that cannot be made where the store's folder refuses files (missing, read-only)
// fails as a write of the store would; one that is there and cannot be used is named.
StoreError lock_file_error(const std::filesystem::path& store, const std::error_code& ec) {
  auto lock = StoreLock::lock_file(store);
  struct stat st {};
  if (::lstat(lock.c_str(), &st) != 0) return store_error(store, ec);
  return {ec, fmt::format("Cannot use the lock file {}: {}", lock.string(), os_error_text(ec))};
}

// Opens the lock file as a plain file of its own, making it when it is missing. Read-only is
// enough for `flock`, so a lock file the user cannot write still serves. Whatever else stands in
// its place is replaced by a fresh file: a link (dangling or not) is removed without being
// followed, a folder, a pipe or a socket is kept aside like a damaged store.
std::expected<int, StoreError> open_lock_file(const std::filesystem::path& store) {
  auto lock = StoreLock::lock_file(store);
  for (int attempt = 0;; ++attempt) {
    int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    std::error_code ec;
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) != 0) {
        ec = last_error();
      } else if (S_ISREG(st.st_mode)) {
        return fd;
      } else {
        ec = std::make_error_code(std::errc::invalid_argument);
      }
      ::close(fd);
    } else {
      ec = last_error();
    }
    bool replaceable = ec == std::errc::too_many_symbolic_link_levels ||
                       ec == std::errc::is_a_directory || ec == std::errc::invalid_argument ||
                       ec == std::errc::no_such_device_or_address;
    // Two attempts: one for what was found, one in case another process put it back meanwhile.
    if (!replaceable || attempt == 2) return std::unexpected(lock_file_error(store, ec));
    struct stat st {};
    if (::lstat(lock.c_str(), &st) != 0) continue;  // gone already: made afresh above
    if (S_ISREG(st.st_mode)) continue;              // replaced by another process meanwhile
    if (S_ISLNK(st.st_mode)) {
      if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(lock_file_error(store, last_error()));
      }
      log::warn(log_targets::kShared, "Replaced the lock file {}: it was a link", lock.string());
      continue;
    }
    auto kept = move_aside_corrupt(lock, unix_seconds_now());
    if (!kept) return std::unexpected(lock_file_error(store, kept.error()));
    log::warn(log_targets::kShared,
              "Replaced the lock file {}: it was not a plain file; kept it as {}", lock.string(),
              kept->string());
  }
}

StoreError lock_wait_error(const std::filesystem::path& store, const std::filesystem::path& lock) {
  auto message = fmt::format(
      "{} is being changed by another launcher process: its lock file {} is held; try again later",
      store.string(), lock.string());
  log::warn(log_targets::kShared, "{}", message);
  return {std::make_error_code(std::errc::resource_unavailable_try_again), std::move(message)};
}

// When a change of this process last gave up on each lock file: the changes that queued behind
// it meanwhile try the lock once instead of each waiting the whole time again.
class GiveUps {
 public:
  void note(const std::filesystem::path& lock, std::chrono::steady_clock::time_point at) {
    std::lock_guard hold(mutex_);
    last_[lock.native()] = at;
  }
  bool since(const std::filesystem::path& lock, std::chrono::steady_clock::time_point arrival) {
    std::lock_guard hold(mutex_);
    auto it = last_.find(lock.native());
    return it != last_.end() && it->second >= arrival;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> last_;
};

GiveUps& give_ups() {
  static GiveUps table;
  return table;
}

// The exit request every wait for a lock observes (`end_store_lock_waits_on`).
struct LockWaitStop {
  std::mutex mutex;
  std::stop_token stop;
};

LockWaitStop& lock_wait_stop() {
  static LockWaitStop held;
  return held;
}

std::stop_token lock_wait_stop_token() {
  auto& held = lock_wait_stop();
  std::lock_guard hold(held.mutex);
  return held.stop;
}

StoreError lock_wait_ended(const std::filesystem::path& store, const std::filesystem::path& lock) {
  return {std::make_error_code(std::errc::operation_canceled),
          fmt::format("{} is being changed by another launcher process: its lock file {} is held; "
                      "the launcher is exiting without this change",
                      store.string(), lock.string())};
}

}  // namespace

void end_store_lock_waits_on(std::stop_token stop) {
  auto& held = lock_wait_stop();
  std::lock_guard hold(held.mutex);
  held.stop = std::move(stop);
}

std::expected<StoreLock, StoreError> StoreLock::acquire(StoreMutex& in_process,
                                                        const std::filesystem::path& store,
                                                        std::chrono::milliseconds wait) {
  auto arrival = std::chrono::steady_clock::now();
  auto path = lock_file(store);
  // Each holder in this process keeps it for one change at most, its own bounded wait included.
  std::unique_lock held(in_process);
  auto fd = open_lock_file(store);
  if (!fd) return std::unexpected(fd.error());
  auto now = std::chrono::steady_clock::now();
  auto deadline = give_ups().since(path, arrival) ? now : now + wait;
  // Another process that keeps writing the store is alive, only busy: polling gives it no turn
  // order, so it may take the lock again and again before a poll sees it free. Each change seen
  // starts the wait again, up to `kStoreLockBusyWaits` waits in all.
  const auto busy_end = now + wait * kStoreLockBusyWaits;
  auto seen = file_stamp(store);
  auto exiting = lock_wait_stop_token();
  // Polled rather than waited for, so that the wait has an end; a lock freed meanwhile is seen
  // within one poll.
  constexpr auto kPoll = std::chrono::milliseconds(20);
  for (;;) {
    if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) return StoreLock(std::move(held), *fd);
    auto ec = last_error();
    if (ec != std::errc::resource_unavailable_try_again && ec != std::errc::interrupted) {
      ::close(*fd);
      return std::unexpected(lock_file_error(store, ec));
    }
    if (exiting.stop_requested()) {
      ::close(*fd);
      return std::unexpected(lock_wait_ended(store, path));
    }
    now = std::chrono::steady_clock::now();
    if (now >= deadline && now < busy_end) {
      if (auto stamp = file_stamp(store); stamp != seen) {
        seen = stamp;
        deadline = std::min(now + wait, busy_end);
      }
    }
    if (now >= deadline) {
      ::close(*fd);
      give_ups().note(path, now);
      return std::unexpected(lock_wait_error(store, path));
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
  }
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

bool StoreContent::missing() const {
  return !text &&
         (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory);
}

StoreContent read_store(const std::filesystem::path& file, size_t cap) {
  auto text = read_file(file, cap);
  if (!text) return {std::nullopt, text.error()};
  return {std::move(*text), {}};
}

std::expected<StoreChanged, StoreError> change_store(
    const StoreFile& store, const std::function<StoreChange(const StoreContent&)>& change) {
  auto lock =
      StoreLock::acquire(store.in_process, store.locked_as.empty() ? store.path : store.locked_as);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto io = [&](const std::error_code& ec) { return store_error(store.path, ec); };
  StoreChange next = change(read_store(store.path, store.cap));
  StoreChanged done;
  if (!next.text) return done;
  if (next.set_aside) {
    auto kept = move_aside_corrupt(store.path,
                                   next.set_aside_at != 0 ? next.set_aside_at : unix_seconds_now());
    if (!kept) return std::unexpected(io(kept.error()));
    done.set_aside = std::move(*kept);
  }
  if (auto written = atomic_write(store.path, *next.text, store.mode); !written) {
    if (done.set_aside) {
      log::warn(log_targets::kShared,
                "Kept the damaged {} as {}; its new content could not be written: {}",
                store.path.string(), done.set_aside->string(), os_error_text(written.error()));
    }
    return std::unexpected(io(written.error()));
  }
  return done;
}

FileStamp file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size,
          static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", ec.message(), ec.value());
  }
  return ec.message();
}

bool refuses_writes(const std::error_code& ec) {
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) {
    return false;
  }
  switch (ec.value()) {
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
}

}  // namespace brask::shared
