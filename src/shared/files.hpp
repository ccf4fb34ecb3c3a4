#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brask::shared {

// A file written under a temporary name and renamed over its final path only once it is
// whole: `commit` flushes it to disk first. A file never committed is removed, so an
// interrupted write leaves the final path as it was.
class PendingFile {
 public:
  // A fresh file with a random name beside `path`.
  static std::expected<PendingFile, std::error_code> open_beside(const std::filesystem::path& path,
                                                                 std::filesystem::perms mode);
  // The file `temp` itself, created anew: a leftover of that name, a link too, is removed first
  // (a download's "<file>.part").
  static std::expected<PendingFile, std::error_code> open_at(const std::filesystem::path& temp,
                                                             std::filesystem::perms mode);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  ~PendingFile();

  std::expected<void, std::error_code> write(std::string_view bytes);
  // Flushes the file to disk and renames it over `path`; on failure the file is removed.
  std::expected<void, std::error_code> commit(const std::filesystem::path& path);
  // Renames the file over `path` without waiting for the disk: for a file whose content can be
  // checked again later, in a batch that ends with `sync_file_systems` before anything says
  // the batch is complete. On failure the file is removed.
  std::expected<void, std::error_code> commit_unsynced(const std::filesystem::path& path);
  // Flushes the file to disk and gives it the name `path` only if nothing lies there (a link,
  // even a dangling one, counts): true when it took the name, false when something else held
  // it. Either way the temporary file is gone afterwards.
  std::expected<bool, std::error_code> commit_if_absent(const std::filesystem::path& path);
  // Closes and removes the file now.
  void discard();
  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  PendingFile() = default;
  static std::expected<PendingFile, std::error_code> open(const std::filesystem::path& temp,
                                                          int flags, std::filesystem::perms mode);
  int fd_ = -1;
  std::filesystem::path temp_;
};

// Flushes to disk everything written to the file systems that hold `places` (existing files or
// folders), one call per file system however many places share one. After a power loss, a
// file renamed into place before this returned may be empty or hold old blocks; after it
// returned, it is what was written.
std::expected<void, std::error_code> sync_file_systems(
    const std::vector<std::filesystem::path>& places);

// Writes `bytes` whole to a temporary file beside `path`, flushes it to disk and renames it over
// `path`, so readers see either the old file or the new one, never a half-written one.
// `mode` applies to the new file (0600 for files that hold secrets).
std::expected<void, std::error_code> atomic_write(
    const std::filesystem::path& path, std::string_view bytes,
    std::filesystem::perms mode = static_cast<std::filesystem::perms>(0644));

// Creates `path` with `bytes` unless something already lies there, a file made meanwhile by
// another process too: true when it was created, false when it was left as it was. The bytes go
// to a temporary file beside it first, so `path` never holds a part of them.
std::expected<bool, std::error_code> create_if_absent(
    const std::filesystem::path& path, std::string_view bytes,
    std::filesystem::perms mode = static_cast<std::filesystem::perms>(0644));

// Orders the read, change and write of one store among the threads of this process (through
// `in_process`) and among launcher processes sharing the data folder (an advisory `flock` on
// "<store>.lock" beside it, made on first use and never removed: removing it would let two
// holders lock two different files). Hold it across the whole change and never across a network
// request. The lock file is never followed through a link and never blocks when it is a pipe.
class StoreLock {
 public:
  // Waits for both locks. Fails when the lock file cannot be opened or locked (its folder is
  // missing, read-only, or a folder stands in its place); nothing is held then.
  static std::expected<StoreLock, std::error_code> acquire(std::mutex& in_process,
                                                           const std::filesystem::path& store);
  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

  static std::filesystem::path lock_file(const std::filesystem::path& store);

 private:
  StoreLock(std::unique_lock<std::mutex> held, int fd) : held_(std::move(held)), fd_(fd) {}
  void release();
  std::unique_lock<std::mutex> held_;
  int fd_ = -1;
};

// Copies a regular file to a temporary file beside `to`, flushes it and renames it over `to`, so
// a failed copy leaves the old `to` in place. A source that is not a regular file (a folder, a
// pipe, a device) fails with `std::errc::invalid_argument` before anything is written.
std::expected<void, std::error_code> atomic_copy(
    const std::filesystem::path& from, const std::filesystem::path& to,
    std::filesystem::perms mode = static_cast<std::filesystem::perms>(0644));

// Puts a symbolic link to `target` at `link` whatever lies there (a file, an older link), in one
// rename, creating the folders above it; a link that already points there is left alone.
std::expected<void, std::error_code> replace_with_symlink(const std::filesystem::path& link,
                                                          const std::filesystem::path& target);

// Moves a store that could not be read out of the way as "<name>.corrupt-<unix seconds>" and
// returns the new path; the store's content is kept for the user to recover.
std::expected<std::filesystem::path, std::error_code> move_aside_corrupt(
    const std::filesystem::path& path, long long unix_seconds);

// Removes what an interrupted atomic write left in `folder`: files named exactly as
// `PendingFile::open_beside` names them for one of `stores` (the files the launcher writes
// there), "<store>.tmp-<8 lowercase hex>", once or twice over (a temporary written atomically
// itself), last changed more than `older_than` ago (younger ones may belong to a save under way
// in another process). Any other file stays, whatever it is called: the folders are shared with
// the game and its mods. Answers how many were removed.
size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                std::span<const std::string_view> stores,
                                std::chrono::seconds older_than);

// Reads a whole regular file of at most `max_bytes`. It is opened without blocking and checked
// before anything is read, so a pipe, a device or a folder in its place fails at once
// (`std::errc::invalid_argument`) instead of hanging or growing without end; a longer file fails
// with `std::errc::file_too_large`.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      size_t max_bytes);

// Hands the bytes of a whole regular file to `take` piece by piece, in order, without holding
// more than one piece. Opened without blocking and checked first like `read_file`; the first
// error of `take` ends the reading and is the result.
std::expected<void, std::error_code> read_in_pieces(
    const std::filesystem::path& path,
    const std::function<std::expected<void, std::error_code>(std::string_view piece)>& take);

// Caps of what the launcher reads whole.
inline constexpr size_t kSettingsFileCap = 4 << 20;  // config.toml, endpoints.json, small stores
inline constexpr size_t kStoreFileCap = 64 << 20;    // JSON stores that grow with use

// Opens a file for reading, refusing at once what is not a regular file (a folder, a pipe, a
// device: `std::errc::invalid_argument`) instead of waiting for a writer. The caller closes the
// descriptor.
std::expected<int, std::error_code> open_regular_file(const std::filesystem::path& path);

// Opens `relative` below the folder `base` like `open_regular_file`, walking from `base` one
// component at a time without following a symbolic link anywhere below it (`std::errc::
// too_many_symbolic_link_levels` or `not_a_directory` when one is met), so what is opened is what
// was checked even while someone swaps a file for a link. `relative` must be a safe relative path
// (`std::errc::invalid_argument` otherwise); `base` itself is opened as named.
std::expected<int, std::error_code> open_regular_file_beneath(
    const std::filesystem::path& base, const std::filesystem::path& relative);

// The operating system's text for an error, as shown in error records and logs
// ("No such file or directory (os error 2)").
std::string os_error_text(const std::error_code& ec);

}  // namespace brask::shared
