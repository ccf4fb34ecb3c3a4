#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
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
  // The file `temp` itself (a download's "<file>.part", the one name every launcher process
  // sharing the folder writes: src/download/README.md tells its story), emptied and held under
  // an advisory `flock` until it is committed or removed. While another open file holds it, fails
  // with `std::errc::resource_unavailable_try_again` and touches nothing. A leftover nobody holds
  // (a killed process's) is taken over; one that is not a plain file of its own (a link, a pipe,
  // a second name of another file) is removed first, never written through.
  static std::expected<PendingFile, std::error_code> try_lock_at(const std::filesystem::path& temp,
                                                                 std::filesystem::perms mode);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  ~PendingFile();

  std::expected<void, std::error_code> write(std::string_view bytes);
  // Sets the file's change time to now: a writer that keeps what arrives in memory shows a
  // process waiting for the name that it is still at work.
  void mark_busy();
  // Flushes the file to disk and renames it over `path`; on failure the file is removed. A file
  // held under its lock (`try_lock_at`) is renamed only while its name still holds it: where
  // another writer removed the name and made its own file there, the other's file is never
  // renamed in and the commit fails with `std::errc::resource_unavailable_try_again`.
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
  // Held under its lock (`try_lock_at`): renamed or removed before it is closed, as the close
  // lets another process take the name.
  bool locked_ = false;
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

// Caps of what the launcher reads whole.
inline constexpr size_t kSettingsFileCap = 4 << 20;  // config.toml, endpoints.json, small stores
inline constexpr size_t kStoreFileCap = 64 << 20;    // JSON stores that grow with use

// How long a store change waits for another launcher process's lock before it gives up: a
// process stopped or hung mid-change must cost a call an error, never the launcher a frozen call.
inline constexpr std::chrono::milliseconds kStoreLockWait{3000};
// A holder that keeps changing the store is alive: the wait starts again from each change it
// makes, up to this many waits in all.
inline constexpr int kStoreLockBusyWaits = 10;

// The lock of one store among the threads of this process.
using StoreMutex = std::mutex;

// From the moment `stop` is raised, a wait for a store's lock held by another process ends at
// its next poll with `std::errc::operation_canceled` and the text "<store> is being changed by
// another launcher process: its lock file <lock> is held; the launcher is exiting without this
// change": the launcher's exit must not wait behind another process. A lock that is free is
// still taken. The launcher sets it once, to its exit request.
void end_store_lock_waits_on(std::stop_token stop);

// Why a store could not be changed. `message` is the text answered: the operating system's text
// for a failed read or write (`os_error_text`), and for the lock a text that names the store and
// its lock file.
struct StoreError {
  std::error_code code;
  std::string message;
};

// Orders the read, change and write of one store among the threads of this process (through
// `in_process`) and among launcher processes sharing the data folder (an advisory `flock` on
// "<store>.lock" beside it, made on first use and never removed: removing it would let two
// holders lock two different files). Hold it across the whole change and never across a network
// request; `change_store` below is the one way the stores use it.
//
// The file lock is waited for at most `wait`, polled without blocking; the wait starts again
// whenever the store was written meanwhile (its holder is busy, not hung), up to
// `kStoreLockBusyWaits` waits in all. A store held longer by another process fails with
// `std::errc::resource_unavailable_try_again` and the text "<store> is being changed by another
// launcher process: its lock file <lock> is held; try again later", logged at Warn. Threads of this
// process take their turns on `in_process`, each holding it for one change and its own bounded
// wait; those that queued while one of them gave up try the file lock once and do not wait again,
// so a held lock never makes a queue of waits. The lock file is never followed through a link and
// never blocks when it is a pipe: anything there that is not a plain file is replaced by a fresh
// one (a link removed, a folder or a pipe kept aside as "<name>.corrupt-<unix seconds>"); where
// even that fails the text names the lock file ("Cannot use the lock file <lock>: …"). Where no
// lock file can be made at all (the folder is missing or read-only) the failure is the operating
// system's text, as the store's own write would answer.
class StoreLock {
 public:
  static std::expected<StoreLock, StoreError> acquire(
      StoreMutex& in_process, const std::filesystem::path& store,
      std::chrono::milliseconds wait = kStoreLockWait);
  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&& other) noexcept;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

  static std::filesystem::path lock_file(const std::filesystem::path& store);

 private:
  StoreLock(std::unique_lock<StoreMutex> held, int fd) : held_(std::move(held)), fd_(fd) {}
  void release();
  std::unique_lock<StoreMutex> held_;
  int fd_ = -1;
};

// A store as it is found: its bytes, or why there are none.
struct StoreContent {
  std::optional<std::string> text;
  // Set when `text` is not: `no_such_file_or_directory` when there is no file (`missing()`),
  // `invalid_argument` for what is not a regular file, `file_too_large` past the cap.
  std::error_code error;
  bool missing() const;
};

// Reads a store whole, up to `cap` bytes (`read_file`).
StoreContent read_store(const std::filesystem::path& file, size_t cap);

// What a change makes of the store it found.
struct StoreChange {
  // The new content, written whole (`atomic_write`); nullopt leaves the file as it is.
  std::optional<std::string> text;
  // The file found is damaged: before the new content is written it is kept as
  // "<name>.corrupt-<unix seconds>" (`move_aside_corrupt`), never written over.
  bool set_aside = false;
  // The unix seconds of the kept name when the store keeps its own clock; 0: now.
  long long set_aside_at = 0;
};

// One store of the launcher: a file read, changed and written whole under its `StoreLock`.
struct StoreFile {
  std::filesystem::path path;
  StoreMutex& in_process;
  size_t cap = kStoreFileCap;
  std::filesystem::perms mode = static_cast<std::filesystem::perms>(0644);
  // The path the lock is named after when one lock orders the files of a folder (a cache);
  // empty: the file itself.
  std::filesystem::path locked_as = {};
};

// What `change_store` did besides writing: where the damaged file went, for the caller's log.
struct StoreChanged {
  std::optional<std::filesystem::path> set_aside;
};

// The read-change-write of every store: takes the store's lock (bounded, as above), reads the
// file as it is now, hands it to `change` and writes what `change` answers. Nothing is written
// when the lock is not had; a change that fails on its own keeps its error itself and answers
// no text. The lock's failure, a failed move aside or a failed write is the error (when the write
// fails after a move aside, the kept path is logged at Warn here: the caller hears only the error).
std::expected<StoreChanged, StoreError> change_store(
    const StoreFile& store, const std::function<StoreChange(const StoreContent&)>& change);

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

// Opens a file for reading, refusing at once what is not a regular file (a folder, a pipe, a
// device: `std::errc::invalid_argument`) instead of waiting for a writer. The caller closes the
// descriptor.
std::expected<int, std::error_code> open_regular_file(const std::filesystem::path& path);

// What a file looks like from outside, to tell whether another process is at work on it: an
// atomic write gives it a new file, a write a new size or change time. All zero when it is not
// there.
struct FileStamp {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp file_stamp(const std::filesystem::path& path);

// The operating system's text for an error, as shown in error records and logs
// ("No such file or directory (os error 2)").
std::string os_error_text(const std::error_code& ec);

// Whether the file system refused a write as such: it is full or over quota, read-only, or the
// folder is not ours to write. A reader carries on with what it has then; nothing it could do
// makes the write succeed.
bool refuses_writes(const std::error_code& ec);

}  // namespace brask::shared
