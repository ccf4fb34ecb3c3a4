#pragma once

// The transfer engine under both downloaders: one curl multi handle driven by the calling
// thread, a bounded number of transfers on the network at once over kept-alive connections. A
// small body is kept in memory until it is whole, a large one streamed into "<file>.part" and
// its digest as it arrives; the file work runs on a few threads of the engine's own while the
// next transfers use the network. How a "<file>.part" is written, shared with other launcher
// processes and renamed into place is told once, in src/download/README.md.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

#include "download/records.hpp"

namespace brask::download {

// One attempt at one file.
struct Transfer {
  std::size_t tag = 0;  // the caller's reference, handed back with the outcome
  std::string url;
  std::filesystem::path file;
  Checksum checksum;
  // The size the task gives; a body longer than it (or than the server's Content-Length) is
  // stopped as it arrives, and without a digest a shorter one is refused. 0 and none bound
  // nothing but the Content-Length.
  std::optional<std::uint64_t> size;
  // Without a digest, a ".jar" or ".zip" is kept only when it opens as a zip archive
  // (`opens_as_zip_where_named_so`); otherwise it fails with `Network` and is never stored.
  bool must_open_as_zip = false;
  // Without a digest, a body that is a web page (`http::is_web_page`) is never kept unless the
  // file is named as one (".html", ".htm").
  bool refuse_web_page = false;
  // A folder that must exist for the file to be written: the folders between it and the file
  // are made, never it or those above it, so a download into an instance deleted a moment before
  // fails (`Io`, the file named) instead of making the instance's folder again. Empty: every
  // missing folder is made.
  std::filesystem::path existing_folder;
};

// The transfer of a task from `url` (its own, or a mirror's).
Transfer transfer_for(const DownloadTask& task, std::size_t tag, std::string url);

struct TransferOutcome {
  std::size_t tag = 0;
  std::expected<void, DownloadError> result;
  // The failure lies with this machine and no later attempt can mend it: no space left, a
  // read-only file system or folder, a file size limit.
  bool lasting = false;
  // How long the server asked the client to wait (`Retry-After`) before it asks again.
  std::optional<std::chrono::seconds> retry_after;
};

// What the caller learns while transfers run; every hook is called on the thread in `run`.
struct TransferHooks {
  // A piece of a body was written.
  std::function<void(std::size_t tag, std::uint64_t bytes)> on_bytes;
  // A reply was accepted (before its first piece is written), with the length it announces.
  std::function<void(std::size_t tag, std::optional<std::uint64_t> length)> on_reply;
  // Whether pieces must wait before they are written (the speed limit); asked again every
  // 100 ms while it says so.
  std::function<bool()> hold;
};

// When a verified file is known to be on the disk.
enum class Durability {
  // Flushed before it is renamed into place: durable once its outcome is handed back.
  each_file,
  // A file with a digest is renamed into place without waiting for the disk, and the caller
  // syncs the file systems once after the batch, before anything records the batch as
  // complete: after a power loss in between, the next check of the files finds a damaged one by
  // its digest and fetches it again. A file without a digest is flushed first all the same, as
  // nothing could tell later that it came to harm.
  batch,
};

// The ".part" file a transfer writes before its destination is replaced (src/download/README.md).
std::filesystem::path part_path(const std::filesystem::path& file);

// Whether an operating-system error of writing a file is one no later attempt can mend.
bool lasting_local_error(const std::error_code& ec);

// How long a transfer waits for a ".part" that another launcher process holds: while the other
// writes it, until it has not changed (grown, or been marked busy) for `unchanged`, and in all
// for `longest`. Then it fails with `Io` naming the ".part".
struct HeldPartWait {
  std::chrono::milliseconds unchanged;
  std::chrono::milliseconds longest;
};

// The transfers' own limits (`http::HttpClientOptions::connect_timeout` and `low_speed_time`): a
// holder that connected and then received nothing for that long gives up by its own rule, so one
// whose ".part" stays unchanged longer is stopped or stuck. In all, half an hour.
HeldPartWait held_part_wait();

class TransferEngine {
 public:
  explicit TransferEngine(TransferHooks hooks = {}, std::size_t capacity = 8,
                          Durability durability = Durability::each_file,
                          HeldPartWait held = held_part_wait());
  // Abandons the transfers still running; their ".part" files are removed.
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  // How many transfers the caller may keep in flight: the network's share (`capacity` of the
  // constructor) and as many again whose files are being written.
  std::size_t capacity() const;
  // Transfers started whose outcome `run` has not handed back yet.
  std::size_t in_flight() const;
  // Waits for the files being renamed into place and hands back their outcomes; the other
  // transfers stay as they are. After a stop, so that a file already replaced is reported as
  // done, not as cancelled.
  std::vector<TransferOutcome> settle();
  // Starts a transfer, or puts it aside, in order, until a network slot is free; callers keep
  // in_flight() below capacity(). The destination's folder is created first and its ".part"
  // opened before anything is asked of the server (a failure is the transfer's outcome: `Io`,
  // naming the ".part" when it is the ".part" that cannot be had). A destination that another
  // transfer of this process or of another one is writing waits until that one has ended (the
  // wait for another process is logged and bounded by `HeldPartWait`; its end is a lasting
  // failure). A transfer with a digest that finds the file in place with that digest once it
  // holds the ".part" (another one put it there meanwhile) ends done without a request.
  void start(Transfer transfer);
  // Drives the transfers until at least one has ended, and returns the ended ones in the order
  // they ended. Returns nothing when no transfer is running, when `until` has passed, or at
  // once when `stop` is requested (the transfers stay as they are until they are run again or
  // abandoned).
  std::vector<TransferOutcome> run(
      std::stop_token stop,
      std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brask::download
