#include "download/engine.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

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
#include "http/http_client.hpp"
#include "shared/files.hpp"
#include "shared/retry.hpp"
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

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& file) {
  auto part = file;
  part += ".part";
  return part;
}

bool lasting_local_error(const std::error_code& ec) {
  if (ec.category() != std::system_category() && ec.category() != std::generic_category()) {
    return false;
  }
  switch (ec.value()) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EFBIG:
    case EACCES:
    case EPERM:
      return true;
    default:
      return false;
  }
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

  TransferHooks hooks;
  std::size_t capacity;
  Durability durability;
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> spare;
  std::list<Active> active;
  std::size_t on_network = 0;  // transfers holding a curl handle
  // Transfers not begun yet, in the order they came: every network slot is taken, or another
  // transfer of the process is writing their destination.
  std::deque<std::pair<Transfer, std::string>> waiting;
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

  Impl(TransferHooks h, std::size_t cap, Durability d)
      : hooks(std::move(h)),
        capacity(std::max<std::size_t>(cap, 1)),
        durability(d),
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
    // A server that never stops sending would fill the disk; the announced size bounds it.
    auto limit = a.transfer.size && *a.transfer.size > 0 ? a.transfer.size : announced_length(a);
    if (limit && piece.size() > *limit - std::min(*limit, a.received)) {
      a.failure = DownloadError::network(
          fmt::format("{} sent more than the {} bytes announced", a.transfer.url, *limit));
      return CURL_WRITEFUNC_ERROR;
    }
    a.received += piece.size();
    if (a.buffered) {
      a.body.append(piece);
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

  static std::optional<std::uint64_t> announced_length(const Active& a) {
    curl_off_t length = -1;
    curl_easy_getinfo(a.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
  }

  void start(Transfer transfer) {
    // A destination whose folder cannot be made fails before anything is asked of the server.
    std::error_code ec;
    auto folder = transfer.file.parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (ec) {
      fail_early(transfer.tag, ec, folder);
      return;
    }
    auto key = destination_key(transfer.file);
    waiting.emplace_back(std::move(transfer), std::move(key));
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
      if (!claim(it->second)) {
        ++it;
        continue;
      }
      // The ".part" is had before the request: a file that cannot be written costs no
      // download, and another process writing the same file is waited for.
      auto part = shared::PendingFile::open_at(part_path(it->first.file), kFileMode);
      if (!part) {
        unclaim(it->second);
        if (part.error() == std::errc::resource_unavailable_try_again) {
          ++it;
          continue;
        }
        fail_early(it->first.tag, part.error(), it->first.file);
        it = waiting.erase(it);
        continue;
      }
      begin(std::move(it->first), std::move(it->second), std::move(*part));
      it = waiting.erase(it);
    }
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
      return std::unexpected(DownloadError::io(ec, t.file));
    };
    if (a.buffered) {
      auto digest = init_checksum(t.checksum);
      update_checksum(digest, a.body);
      if (!finish_checksum_hex(digest, t.checksum)) {
        return std::unexpected(DownloadError{DownloadError::Kind::ChecksumMissmatch, t.url});
      }
      auto written = a.part->write(a.body);
      std::string().swap(a.body);
      if (!written) return failed(written.error());
    }
    if (t.as_named && t.checksum.kind == Checksum::Kind::None &&
        !holds_what_its_name_says(a.part->temp_path(), t.file)) {
      a.part.reset();
      return std::unexpected(DownloadError::network(
          fmt::format("{} answered something that is not a zip archive, so it was not kept as {}",
                      t.url, t.file.filename().string())));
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
      return end(it, std::unexpected(DownloadError::network(curl_error_text(code, a.errbuf))));
    }
    // An empty body never reached the write callback.
    if (!a.started) {
      if (auto begun = begin_body(a); !begun) return end(it, std::unexpected(begun.error()));
    }
    if (!a.buffered && !finish_checksum_hex(a.digest, a.transfer.checksum)) {
      return end(it, std::unexpected(
                         DownloadError{DownloadError::Kind::ChecksumMissmatch, a.transfer.url}));
    }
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

TransferEngine::TransferEngine(TransferHooks hooks, std::size_t capacity, Durability durability)
    : impl_(std::make_unique<Impl>(std::move(hooks), capacity, durability)) {}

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
