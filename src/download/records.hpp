#pragma once

// The records of every download: the task (one file to fetch), its checksum and kind, the
// shared progress record `DownloadState` and the error `DownloadError`.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/json.hpp"
#include "shared/record_fields.hpp"
#include "shared/strict_json.hpp"
#include "shell/args.hpp"

namespace brask::download {

// The expected digest of a whole file. A payload matches only the lowercase hexadecimal digest
// of its own kind, byte for byte.
struct Checksum {
  enum class Kind { Sha1, Sha256, Sha512, None, kCount };
  Kind kind = Kind::None;
  std::string hex;

  static Checksum sha1(std::string hex) { return {Kind::Sha1, std::move(hex)}; }
  static Checksum sha256(std::string hex) { return {Kind::Sha256, std::move(hex)}; }
  static Checksum sha512(std::string hex) { return {Kind::Sha512, std::move(hex)}; }
  static Checksum none() { return {}; }

  bool operator==(const Checksum&) const = default;
};

// What a file is. Only `Assets`, `Libraries` and `Unknown` change what the batch downloader
// does (mirrors, and the guess from the URL's host); the others are labels.
enum class DownloadTaskType {
  VersionInfo,
  Assets,
  Libraries,
  MojangJava,
  AuthlibInjector,
  ModrinthMod,
  CurseforgeMod,
  BeatThis,
  BraskQuorrel,
  Unknown,
  kCount,
};

// One file to fetch, where to store it and how to check it. `size_bytes` feeds the byte totals
// of the progress record and bounds what the transfer accepts.
struct DownloadTask {
  std::string url;
  std::filesystem::path file;
  std::optional<std::uint64_t> size_bytes;
  Checksum checksum;
  DownloadTaskType task_type = DownloadTaskType::Unknown;

  bool operator==(const DownloadTask&) const = default;
};

enum class DownloadPhase { VerifyExistingFiles, DownloadFiles };

// The cells of one download job's progress, shared by the job, its progress reporter and its
// speed meter. `speed` is in bytes per second.
struct DownloadCells {
  std::atomic<std::uint64_t> completed_tasks{0};
  std::atomic<std::uint64_t> total_tasks{0};
  std::atomic<std::uint64_t> completed_bytes{0};
  std::atomic<std::uint64_t> total_bytes{0};
  std::atomic<std::uint64_t> speed{0};

  DownloadPhase phase() const;
  void set_phase(DownloadPhase phase);

 private:
  mutable std::mutex phase_mutex_;
  DownloadPhase phase_ = DownloadPhase::DownloadFiles;
};

// A handle to the progress of one job: copies share the same cells. A new state has every
// counter at 0 and the phase `DownloadFiles`.
class DownloadState {
 public:
  DownloadState() : cells_(std::make_shared<DownloadCells>()) {}
  DownloadCells* operator->() const { return cells_.get(); }
  DownloadCells& operator*() const { return *cells_; }

 private:
  std::shared_ptr<DownloadCells> cells_;
};

// The progress message: {"completedTasks":…,"totalTasks":…,"completedBytes":…,"totalBytes":…,
// "phase":"DownloadFiles","speed":…}; the counters are read one after another.
Json download_state_to_json(const DownloadState& state);

struct DownloadError {
  enum class Kind {
    Io,
    ChecksumMissmatch,
    Network,
    UrlParse,
    ChunkLengthMismatch,
    Aborted,
    kCount
  };
  Kind kind = Kind::Io;
  // Io: the I/O error's text; ChecksumMissmatch: the URL; Network: the HTTP client's text;
  // UrlParse: the parser's text; Aborted: the runtime's report. Empty for ChunkLengthMismatch.
  std::string message;

  static DownloadError io(const std::error_code& ec);
  // A failure to write or make `path`: "<path>: <the system's text>", so that a full disk tells
  // which folder it is about (the data folder, the cache).
  static DownloadError io(const std::error_code& ec, const std::filesystem::path& path);
  static DownloadError network(std::string text) { return {Kind::Network, std::move(text)}; }
  // A download ended by a stop request of its caller.
  static DownloadError cancelled() { return {Kind::Aborted, "the download was cancelled"}; }

  std::string_view kind_name() const;
  // {"kind": …, "message": …}; `ChunkLengthMismatch` sends "kind" alone.
  Json to_record() const;

  bool operator==(const DownloadError&) const = default;
};

}  // namespace brask::download

namespace brask::shared {

template <>
struct JsonRead<download::Checksum> {
  static std::expected<download::Checksum, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<download::DownloadTaskType> {
  static std::expected<download::DownloadTaskType, JsonError> read(const JsonNode& node);
};
template <>
struct Record<download::DownloadTask> {
  static constexpr std::string_view name = "DownloadTask";
  static auto fields(download::DownloadTask& t) {
    return std::tuple{field("url", t.url), field("file", t.file), field("size_bytes", t.size_bytes),
                      field("checksum", t.checksum), field("task_type", t.task_type)};
  }
};

}  // namespace brask::shared
