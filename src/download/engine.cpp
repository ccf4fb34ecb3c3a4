#include "download/engine.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <unordered_set>

#include "download/checksum.hpp"
#include "download/log_targets.hpp"
#include "http/http_client.hpp"
#include "http/reply.hpp"
#include "log/log.hpp"
#include "shared/digest.hpp"
#include "shared/files.hpp"
#include "shared/retry.hpp"
#include "shared/text.hpp"
#include "shell/runtime.hpp"

namespace brask::download {
namespace {

// Larger pieces mean fewer calls per file; eight transfers keep the memory use flat.
constexpr long kReceiveBuffer = 128 * 1024;
constexpr int kHoldCheckMs = 100;
constexpr int kIdleWaitMs = 1000;

constexpr auto kFileMode = static_cast<std::filesystem::perms>(0644);
// A body announced at most this long is kept in memory until it is whole, so that its file is
// created and written in one go beside the transfers; longer ones are written as they come.
constexpr std::uint64_t kBufferedBodyMax = 1 << 20;
// The start of a body kept to tell a web page answered in a file's place.
constexpr std::size_t kBodyHeadBytes = 4096;
// How often a body kept in memory marks its ".part" busy for another process waiting for it.
constexpr auto kBusyMarkPeriod = std::chrono::seconds(1);
constexpr auto kHeldPartLongest = std::chrono::minutes(30);

std::string curl_error_text(CURLcode code, const char* errbuf) {
  std::string text = errbuf && errbuf[0] ? std::string(errbuf) : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The destinations that transfers of this process are writing. Two transfers to one file (the
// same library for two installs at once) would write one ".part" file together, and the first to
// finish would rename the other's bytes in with its own: the second waits while the first runs.
struct Destinations {
  std::mutex mutex;
  std::unordered_set<std::string> writing;
};

Destinations& destinations() {
  static Destinations d;
  return d;
}

std::string destination_key(const std::filesystem::path& file) {
  if (file.is_absolute()) return file.lexically_normal().native();
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  return (ec ? file : absolute).lexically_normal().native();
}

bool claim(const std::string& key) {
  std::lock_guard lock(destinations().mutex);
  return destinations().writing.insert(key).second;
}

void unclaim(const std::string& key) {
  std::lock_guard lock(destinations().mutex);
  destinations().writing.erase(key);
}

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 60'000 == 0 && d.count() > 60'000)
    return fmt::format("{} min", d.count() / 60'000);
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

// Makes the folders of a transfer's destination; `existing_folder` must be there already.
std::error_code make_folders(const Transfer& t) {
  std::error_code ec;
  auto folder = t.file.parent_path();
  if (t.existing_folder.empty()) {
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    return ec;
  }
  struct stat st {};
  if (::stat(t.existing_folder.c_str(), &st) != 0) return {errno, std::system_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  auto below = folder.lexically_relative(t.existing_folder);
  if (below.empty() || *below.begin() == "..") {
    return std::make_error_code(std::errc::invalid_argument);
  }
  // One level at a time: the folder that must exist, removed meanwhile, fails the first one.
  auto at = t.existing_folder;
  for (const auto& part : below) {
    if (part == ".") continue;
    at /= part;
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return {errno, std::system_category()};
  }
  return {};
}

// Whether a file is itself a web page by its name, so that a page may be kept as it.
bool named_as_web_page(const std::filesystem::path& file) {
  auto extension = file.extension().string();
  return shared::iequals_ascii(extension, ".html") || shared::iequals_ascii(extension, ".htm");
}

// Whether the destination already holds the file the transfer's digest names. A file of another
// size than the one announced is not read at all: this runs on the thread every transfer waits
// on, and the batch sends here only files it found missing or damaged.
bool already_in_place(const Transfer& t) {
  auto kind = digest_kind(t.checksum.kind);
  if (!kind) return false;
  if (t.size && *t.size > 0) {
    std::error_code ec;
    auto size = std::filesystem::file_size(t.file, ec);
    if (ec || size != *t.size) return false;
  }
  auto digest = shared::digest_file(t.file, *kind);
  return digest && shared::iequals_ascii(*digest, t.checksum.hex);
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& file) {
  auto part = file;
  part += ".part";
  return part;
}

bool lasting_local_error(const std::error_code& ec) {
  // A file size limit refuses this file for good as well.
  return shared::refuses_writes(ec) || ec == std::errc::file_too_large;
}

Transfer transfer_for(const DownloadTask& task, std::size_t tag, std::string url) {
  Transfer transfer;
  transfer.tag = tag;
  transfer.url = std::move(url);
  transfer.file = task.file;
  transfer.checksum = task.checksum;
  transfer.size = task.size_bytes;
  transfer.must_open_as_zip = must_open_as_zip(task);
  return transfer;
}

HeldPartWait held_part_wait() {
  // The holder empties its ".part" before it connects, and its low-speed clock starts only once
  // it has: its connect time counts besides.
  const auto& options = http::http_client().options();
  HeldPartWait wait{options.connect_timeout + options.low_speed_time, kHeldPartLongest};
  // A test of the bound through the real program may shorten the stall it waits out
  // (BRASK_TEST_HELD_PART_UNCHANGED_MS); never lengthen it.
  if (auto asked = shared::milliseconds_from_environment("BRASK_TEST_HELD_PART_UNCHANGED_MS")) {
    wait.unchanged = std::min(wait.unchanged, *asked);
  }
  return wait;
}

struct TransferEngine::Impl {
  // One running transfer.
  struct Active {
    Impl* engine = nullptr;
    Transfer transfer;
    CURL* easy = nullptr;
    // The body goes to memory when its announced size is small, otherwise into the ".part".
    bool started = false;
    bool buffered = false;
    std::string body;
    std::optional<shared::PendingFile> part;
    RunningChecksum digest;                // of a body written as it arrives
    std::optional<DownloadError> failure;  // met inside a callback
    std::error_code local;                 // the file error behind an `Io` failure
    std::optional<std::chrono::seconds> retry_after;
    bool paused = false;
    bool committing = false;
    std::uint64_t received = 0;
    // The reply's status, type and first bytes: a web page answered in the file's place is
    // named as one whichever check refuses it.
    long status = 0;
    std::string content_type;
    std::string head;
    std::chrono::steady_clock::time_point marked_busy;
    char errbuf[CURL_ERROR_SIZE] = {};
    std::string claimed;  // the destination, released once the ".part" is gone

    Active() = default;
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
    ~Active() {
      part.reset();
      if (!claimed.empty()) unclaim(claimed);
    }
  };

  // How long a ".part" held by another process has been waited for, and when it last changed.
  struct HeldWatch {
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point changed;
    shared::FileStamp stamp;
  };
  // A transfer not begun yet.
  struct Waiting {
    Transfer transfer;
    std::string key;  // its destination among those this process writes
    std::optional<HeldWatch> held;
  };

  TransferHooks hooks;
  std::size_t capacity;
  Durability durability;
  HeldPartWait held_wait;
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> spare;
  std::list<Active> active;
  std::size_t on_network = 0;  // transfers holding a curl handle
  // Transfers not begun yet, in the order they came: every network slot is taken, or another
  // transfer of the process is writing their destination.
  std::deque<Waiting> waiting;
  std::vector<TransferOutcome> ended;

  std::mutex committed_mutex;
  std::vector<std::pair<Active*, std::expected<void, DownloadError>>> committed;
  // Whether a finished commit wakes the thread that drives curl: only while a network slot is
  // free, as only then can its outcome let a new transfer start. Waking that thread for every
  // file costs more than the file work itself.
  std::atomic<bool> wake_on_commit{true};
  // Writing, checking, flushing and renaming take file-system calls that would hold up every
  // transfer if they ran on the thread that drives curl; they run beside it instead.
  std::unique_ptr<shell::ThreadPool> committer;

  Impl(TransferHooks h, std::size_t cap, Durability d, HeldPartWait held)
      : hooks(std::move(h)),
        capacity(std::max<std::size_t>(cap, 1)),
        durability(d),
        held_wait(held),
        // Flushing waits for the disk, so each transfer gets a thread for it; without flushing a
        // commit is quick, and few threads that stay busy are woken less often than many.
        committer(std::make_unique<shell::ThreadPool>(
            d == Durability::each_file ? capacity : std::min<std::size_t>(capacity, 2))) {
    // curl sizes its connection cache by the transfers added at the moment, so connections
    // returned while few transfers run would be closed; keep one per transfer slot instead.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(capacity));
  }

  ~Impl() {
    // Commits under way finish first: they wake the multi handle when they are done.
    committer.reset();
    for (auto& a : active) {
      if (!a.easy) continue;
      curl_multi_remove_handle(multi, a.easy);
      curl_easy_cleanup(a.easy);
    }
    active.clear();
    for (CURL* easy : spare) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }

  static size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* a = static_cast<Active*>(user);
    return a->engine->write(*a, std::string_view(data, size * count));
  }

  // The first piece of a body, or the end of an empty one: where the body goes is decided.
  std::expected<void, DownloadError> begin_body(Active& a) {
    a.started = true;
    curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &a.status);
    char* type = nullptr;
    if (curl_easy_getinfo(a.easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
      a.content_type = type;
    }
    auto length = announced_length(a);
    auto expected = a.transfer.size && *a.transfer.size > 0 ? a.transfer.size : length;
    a.buffered = expected && *expected <= kBufferedBodyMax;
    if (a.buffered) {
      // The body never grows past what is reserved here: the announced size bounds it.
      try {
        a.body.reserve(static_cast<std::size_t>(*expected));
      } catch (const std::bad_alloc&) {
        return std::unexpected(
            DownloadError::io(std::make_error_code(std::errc::not_enough_memory)));
      }
    } else {
      a.digest = init_checksum(a.transfer.checksum);
    }
    if (hooks.on_reply) hooks.on_reply(a.transfer.tag, length);
    return {};
  }

  size_t write(Active& a, std::string_view piece) {
    if (hooks.hold && hooks.hold()) {
      a.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (!a.started) {
      if (auto begun = begin_body(a); !begun) {
        a.failure = std::move(begun.error());
        return CURL_WRITEFUNC_ERROR;
      }
    }
    if (a.head.size() < kBodyHeadBytes) {
      a.head.append(piece.substr(0, kBodyHeadBytes - a.head.size()));
    }
    // A server that never stops sending would fill the disk; the announced size bounds it.
    auto limit = a.transfer.size && *a.transfer.size > 0 ? a.transfer.size : announced_length(a);
    if (limit && piece.size() > *limit - std::min(*limit, a.received)) {
      a.failure =
          web_page_or(a, DownloadError::network(fmt::format(
                             "{} sent more than the {} bytes announced", a.transfer.url, *limit)));
      return CURL_WRITEFUNC_ERROR;
    }
    a.received += piece.size();
    if (a.buffered) {
      a.body.append(piece);
      // The ".part" does not grow while the body is in memory: another process waiting for it
      // learns from its change time that this one is at work.
      auto now = std::chrono::steady_clock::now();
      if (now - a.marked_busy >= kBusyMarkPeriod) {
        a.part->mark_busy();
        a.marked_busy = now;
      }
    } else {
      if (auto written = a.part->write(piece); !written) {
        a.local = written.error();
        a.failure = DownloadError::io(written.error(), a.transfer.file);
        return CURL_WRITEFUNC_ERROR;
      }
      update_checksum(a.digest, piece);
    }
    if (hooks.on_bytes) hooks.on_bytes(a.transfer.tag, piece.size());
    return piece.size();
  }

  static bool is_web_page(const Active& a) { return http::is_web_page(a.head, a.content_type); }

  // `otherwise`, or the web page the reply is when it is one: "checksum mismatch" or a wrong
  // length says less than that a network's sign-in page stood in for the file.
  static DownloadError web_page_or(const Active& a, DownloadError otherwise) {
    if (!is_web_page(a)) return otherwise;
    auto status = a.status != 0 ? std::optional<long>(a.status) : std::nullopt;
    return DownloadError::network(http::web_page_error(a.transfer.url, status).message);
  }

  // Why a whole body without a digest is not kept: shorter than the size the task gives, or a
  // web page where the file is none.
  static std::optional<DownloadError> refused_without_digest(const Active& a) {
    const Transfer& t = a.transfer;
    if (t.checksum.kind != Checksum::Kind::None) return std::nullopt;
    if (t.size && *t.size > 0 && a.received < *t.size) {
      return web_page_or(
          a, DownloadError::network(
                 fmt::format("{} sent {} of the {} bytes announced", t.url, a.received, *t.size)));
    }
    if (t.refuse_web_page && !named_as_web_page(t.file) && is_web_page(a)) {
      return web_page_or(a, {});
    }
    return std::nullopt;
  }

  static std::optional<std::uint64_t> announced_length(const Active& a) {
    curl_off_t length = -1;
    curl_easy_getinfo(a.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
  }

  void start(Transfer transfer) {
    // A destination whose folder cannot be made fails before anything is asked of the server;
    // one whose folder that must exist is gone fails as if it went during the download.
    if (auto ec = make_folders(transfer)) {
      fail_early(transfer.tag, ec,
                 transfer.existing_folder.empty() ? transfer.file.parent_path() : transfer.file);
      return;
    }
    auto key = destination_key(transfer.file);
    auto& entry = waiting.emplace_back();
    entry.transfer = std::move(transfer);
    entry.key = std::move(key);
    start_waiting();
  }

  void fail_early(std::size_t tag, const std::error_code& ec, const std::filesystem::path& path) {
    ended.push_back(
        {tag, std::unexpected(DownloadError::io(ec, path)), lasting_local_error(ec), {}});
  }

  // Begins the transfers put aside, in order, while network slots are free; one whose
  // destination another transfer of this process or of another one is writing stays and lets
  // the next go first.
  void start_waiting() {
    for (auto it = waiting.begin(); it != waiting.end() && on_network < capacity;) {
      Waiting& w = *it;
      if (!claim(w.key)) {
        // Another transfer of this process: it ends by its own limits. (One that only looks at
        // the ".part" another process holds, as this one does, has it for a moment.)
        ++it;
        continue;
      }
      // The ".part" is had before the request: a file that cannot be written costs no
      // download, and another process writing the same file is waited for.
      auto part_file = part_path(w.transfer.file);
      auto part = shared::PendingFile::try_lock_at(part_file, kFileMode);
      if (!part) {
        unclaim(w.key);
        if (part.error() == std::errc::resource_unavailable_try_again) {
          if (auto over = watch_held(w, part_file)) {
            ended.push_back({w.transfer.tag, std::unexpected(std::move(*over)), true, {}});
            it = waiting.erase(it);
          } else {
            ++it;
          }
          continue;
        }
        fail_early(w.transfer.tag, part.error(), part_file);
        it = waiting.erase(it);
        continue;
      }
      // Two launchers installing one version: what the other put in place, while this one
      // waited for it or since this one looked, is not fetched again. A missing file costs one
      // failed open.
      if (already_in_place(w.transfer)) {
        part->discard();
        unclaim(w.key);
        log::info(log_targets::kDownload, "{} is in place already; not downloaded again",
                  w.transfer.file.string());
        ended.push_back({w.transfer.tag, {}, false, {}});
        it = waiting.erase(it);
        continue;
      }
      begin(std::move(w.transfer), std::move(w.key), std::move(*part));
      it = waiting.erase(it);
    }
  }

  // One more look at a ".part" another process holds: the wait is logged when it starts, and
  // its end, once the holder has not changed it for `held_wait.unchanged` or has held it for
  // `held_wait.longest`, is the transfer's failure.
  std::optional<DownloadError> watch_held(Waiting& w, const std::filesystem::path& part) {
    auto now = std::chrono::steady_clock::now();
    auto stamp = shared::file_stamp(part);
    if (!w.held) {
      w.held = HeldWatch{now, now, stamp};
      log::info(log_targets::kDownload, "Waiting for {}: another launcher process is writing it",
                part.string());
      return std::nullopt;
    }
    if (stamp != w.held->stamp) {
      w.held->stamp = stamp;
      w.held->changed = now;
    }
    std::string why;
    if (now - w.held->changed >= held_wait.unchanged) {
      why = fmt::format("it has not changed for {}", duration_text(held_wait.unchanged));
    } else if (now - w.held->since >= held_wait.longest) {
      why = fmt::format("it has been at it for {}", duration_text(held_wait.longest));
    } else {
      return std::nullopt;
    }
    auto message = fmt::format(
        "{}: another launcher process is writing it, and {}; try again later", part.string(), why);
    log::warn(log_targets::kDownload, "{}", message);
    return DownloadError{DownloadError::Kind::Io, std::move(message)};
  }

  // Sends a transfer whose destination has been claimed and whose ".part" is held.
  void begin(Transfer transfer, std::string key, shared::PendingFile part) {
    CURL* easy = nullptr;
    if (!spare.empty()) {
      easy = spare.back();
      spare.pop_back();
      curl_easy_reset(easy);
    } else {
      easy = curl_easy_init();
    }
    if (!easy) {
      unclaim(key);
      ended.push_back(
          {transfer.tag, std::unexpected(DownloadError::network("out of memory")), false, {}});
      return;
    }
    Active& a = active.emplace_back();
    a.engine = this;
    a.transfer = std::move(transfer);
    a.easy = easy;
    a.claimed = std::move(key);
    a.part.emplace(std::move(part));
    ++on_network;
    http::http_client().apply_common_options(easy);
    curl_easy_setopt(easy, CURLOPT_URL, a.transfer.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, a.errbuf);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &a);
    curl_multi_add_handle(multi, easy);
  }

  void release_handle(Active& a) {
    curl_multi_remove_handle(multi, a.easy);
    spare.push_back(std::exchange(a.easy, nullptr));
    --on_network;
  }

  void end(std::list<Active>::iterator it, std::expected<void, DownloadError> result) {
    bool lasting = !result && it->local && lasting_local_error(it->local);
    ended.push_back({it->transfer.tag, std::move(result), lasting, it->retry_after});
    if (it->easy) release_handle(*it);
    active.erase(it);  // an uncommitted ".part" goes with it
  }

  // Brings a whole body to its destination: checked, written to the ".part" unless it was
  // written as it came, flushed unless the batch syncs at its end, renamed. Runs on the
  // committer's threads.
  static std::expected<void, DownloadError> commit(Active& a, bool flush) {
    const Transfer& t = a.transfer;
    auto failed = [&](const std::error_code& ec) {
      a.local = ec;
      a.part.reset();
      // The ".part" lost its name to another writer (`PendingFile::commit`).
      if (ec == std::errc::resource_unavailable_try_again) {
        return std::unexpected(DownloadError{
            DownloadError::Kind::Io,
            fmt::format("{}: another launcher process took it over while this one wrote it",
                        part_path(t.file).string())});
      }
      return std::unexpected(DownloadError::io(ec, t.file));
    };
    if (a.buffered) {
      auto digest = init_checksum(t.checksum);
      update_checksum(digest, a.body);
      if (!finish_checksum_hex(digest, t.checksum)) {
        return std::unexpected(
            web_page_or(a, DownloadError{DownloadError::Kind::ChecksumMissmatch, t.url}));
      }
      auto written = a.part->write(a.body);
      std::string().swap(a.body);
      if (!written) return failed(written.error());
    }
    if (t.must_open_as_zip && t.checksum.kind == Checksum::Kind::None &&
        !opens_as_zip_where_named_so(a.part->temp_path(), t.file)) {
      a.part.reset();
      return std::unexpected(web_page_or(
          a, DownloadError::network(fmt::format(
                 "{} answered something that is not a zip archive, so it was not kept as {}", t.url,
                 t.file.filename().string()))));
    }
    auto done = flush ? a.part->commit(t.file) : a.part->commit_unsynced(t.file);
    a.part.reset();
    if (!done) return failed(done.error());
    return {};
  }

  // A transfer curl has finished: decide its outcome, or hand its body to the committer.
  void finished(std::list<Active>::iterator it, CURLcode code) {
    Active& a = *it;
    if (a.failure) return end(it, std::unexpected(std::move(*a.failure)));
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      char* url = nullptr;
      curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(a.easy, CURLINFO_EFFECTIVE_URL, &url);
      auto error = http::http_status_error(status, url ? url : a.transfer.url);
      curl_off_t wait = -1;
      // Held to its bound as it is read: a server may send any number.
      if (curl_easy_getinfo(a.easy, CURLINFO_RETRY_AFTER, &wait) == CURLE_OK) {
        a.retry_after = shared::retry_after_seconds(wait);
      }
      return end(it, std::unexpected(DownloadError::network(std::move(error.message))));
    }
    if (code != CURLE_OK) {
      // A transfer cut or reset names the file's address: curl's own text names none.
      return end(it, std::unexpected(DownloadError::network(
                         fmt::format("{}: {}", a.transfer.url, curl_error_text(code, a.errbuf)))));
    }
    // An empty body never reached the write callback.
    if (!a.started) {
      if (auto begun = begin_body(a); !begun) return end(it, std::unexpected(begun.error()));
    }
    if (!a.buffered && !finish_checksum_hex(a.digest, a.transfer.checksum)) {
      return end(it,
                 std::unexpected(web_page_or(
                     a, DownloadError{DownloadError::Kind::ChecksumMissmatch, a.transfer.url})));
    }
    if (auto refused = refused_without_digest(a)) return end(it, std::unexpected(*refused));
    release_handle(a);
    a.committing = true;
    // A file the next check can find damaged by its digest is not flushed here when the caller
    // syncs once after the batch.
    bool flush =
        durability == Durability::each_file || a.transfer.checksum.kind == Checksum::Kind::None;
    committer->submit([this, key = &a, flush] {
      auto result = commit(*key, flush);
      {
        std::lock_guard lock(committed_mutex);
        committed.emplace_back(key, std::move(result));
      }
      if (wake_on_commit.load()) curl_multi_wakeup(multi);
    });
  }

  void collect_commits() {
    std::vector<std::pair<Active*, std::expected<void, DownloadError>>> done;
    {
      std::lock_guard lock(committed_mutex);
      done.swap(committed);
    }
    for (auto& [key, result] : done) {
      auto it =
          std::find_if(active.begin(), active.end(), [&](const Active& a) { return &a == key; });
      if (it != active.end()) end(it, std::move(result));
    }
  }

  void resume_held() {
    for (auto& a : active) {
      if (!a.paused || (hooks.hold && hooks.hold())) continue;
      a.paused = false;
      // May deliver the held piece at once, which may hold it again.
      curl_easy_pause(a.easy, CURLPAUSE_CONT);
    }
  }

  bool any_paused() const {
    return std::any_of(active.begin(), active.end(), [](const Active& a) { return a.paused; });
  }

  std::vector<TransferOutcome> take_ended() { return std::exchange(ended, {}); }

  std::vector<TransferOutcome> settle() {
    committer->wait_idle();
    collect_commits();
    return take_ended();
  }

  std::vector<TransferOutcome> run(std::stop_token stop,
                                   std::optional<std::chrono::steady_clock::time_point> until) {
    std::stop_callback wake(stop, [m = multi] { curl_multi_wakeup(m); });
    for (;;) {
      collect_commits();
      start_waiting();
      if (!ended.empty() || stop.stop_requested() || (active.empty() && waiting.empty())) {
        return take_ended();
      }
      auto now = std::chrono::steady_clock::now();
      if (until && now >= *until) return take_ended();
      resume_held();
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        // A file being committed keeps its entry until its commit is collected: a commit
        // matched by address could otherwise end a later transfer that reuses that address.
        for (auto it = active.begin(); it != active.end();) {
          auto here = it++;
          if (!here->committing) {
            end(here, std::unexpected(DownloadError::network("the transfer engine failed")));
          }
        }
        return take_ended();
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Active* a = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &a);
        CURLcode code = msg->data.result;
        auto it =
            std::find_if(active.begin(), active.end(), [&](const Active& x) { return &x == a; });
        if (it != active.end()) finished(it, code);
      }
      if (!ended.empty()) continue;
      // Slots freed by bodies handed to the committer take the next transfers at once.
      start_waiting();
      // A commit that finished before the flag was set has not woken this thread: collected
      // first.
      wake_on_commit.store(on_network < capacity);
      {
        std::lock_guard lock(committed_mutex);
        if (!committed.empty()) continue;
      }
      // Another engine letting go of a destination does not wake this one: look again soon.
      bool look_again = any_paused() || !waiting.empty();
      int wait_ms = look_again ? kHoldCheckMs : kIdleWaitMs;
      if (until) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
        wait_ms = static_cast<int>(std::clamp<long long>(left, 0, wait_ms));
      }
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }
};

TransferEngine::TransferEngine(TransferHooks hooks, std::size_t capacity, Durability durability,
                               HeldPartWait held)
    : impl_(std::make_unique<Impl>(std::move(hooks), capacity, durability, held)) {}

TransferEngine::~TransferEngine() = default;

std::size_t TransferEngine::capacity() const { return 2 * impl_->capacity; }

std::size_t TransferEngine::in_flight() const {
  return impl_->active.size() + impl_->waiting.size() + impl_->ended.size();
}

void TransferEngine::start(Transfer transfer) { impl_->start(std::move(transfer)); }

std::vector<TransferOutcome> TransferEngine::run(
    std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> until) {
  return impl_->run(stop, until);
}

std::vector<TransferOutcome> TransferEngine::settle() { return impl_->settle(); }

}  // namespace brask::download
