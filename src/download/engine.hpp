#pragma once

// The transfer engine under both downloaders: one curl multi handle driven by the calling
// thread, a bounded number of transfers at once over kept-alive connections, each body
// streamed into "<file>.part" and into its digest as it arrives. A file is renamed over its
// destination only once its digest matched and it was flushed to disk (on a few threads of
// its own, so that the transfers go on meanwhile); a failed or abandoned transfer removes its
// ".part" and leaves the destination as it was.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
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
  // stopped as it arrives. 0 and none bound nothing but the Content-Length.
  std::optional<std::uint64_t> size;
};

struct TransferOutcome {
  std::size_t tag = 0;
  std::expected<void, DownloadError> result;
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

// The ".part" file a transfer writes before its destination is replaced.
std::filesystem::path part_path(const std::filesystem::path& file);

class TransferEngine {
 public:
  explicit TransferEngine(TransferHooks hooks = {}, std::size_t capacity = 8);
  // Abandons the transfers still running; their ".part" files are removed.
  ~TransferEngine();
  TransferEngine(const TransferEngine&) = delete;
  TransferEngine& operator=(const TransferEngine&) = delete;

  std::size_t capacity() const;
  // Transfers started whose outcome `run` has not handed back yet.
  std::size_t in_flight() const;
  // Waits for the files being renamed into place and hands back their outcomes; the other
  // transfers stay as they are. After a stop, so that a file already replaced is reported as
  // done, not as cancelled.
  std::vector<TransferOutcome> settle();
  // Starts a transfer; callers keep in_flight() below capacity(). The destination's folder is
  // created first (a failure is the transfer's outcome: `Io`); a destination that another
  // transfer of the process is writing waits until that one has ended.
  void start(Transfer transfer);
  // Drives the transfers until at least one has ended, and returns the ended ones in the order
  // they ended. Returns nothing when no transfer is running, or at once when `stop` is
  // requested (the transfers stay as they are until they are run again or abandoned).
  std::vector<TransferOutcome> run(std::stop_token stop);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brask::download
