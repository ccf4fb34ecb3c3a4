#include "download/engine.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <system_error>

#include "download/checksum.hpp"
#include "http/http_client.hpp"
#include "shared/files.hpp"
#include "shell/runtime.hpp"

namespace brask::download {
namespace {

// Larger pieces mean fewer calls per file; eight transfers keep the memory use flat.
constexpr long kReceiveBuffer = 128 * 1024;
constexpr int kHoldCheckMs = 100;
constexpr int kIdleWaitMs = 1000;

constexpr auto kFileMode = static_cast<std::filesystem::perms>(0644);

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
  std::set<std::filesystem::path> writing;
};

Destinations& destinations() {
  static Destinations d;
  return d;
}

std::filesystem::path destination_key(const std::filesystem::path& file) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(file, ec);
  return (ec ? file : absolute).lexically_normal();
}

bool claim(const std::filesystem::path& key) {
  std::lock_guard lock(destinations().mutex);
  return destinations().writing.insert(key).second;
}

void unclaim(const std::filesystem::path& key) {
  std::lock_guard lock(destinations().mutex);
  destinations().writing.erase(key);
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& file) {
  auto part = file;
  part += ".part";
  return part;
}

struct TransferEngine::Impl {
  // One running transfer.
  struct Active {
    Impl* engine = nullptr;
    Transfer transfer;
    CURL* easy = nullptr;
    std::optional<shared::PendingFile> part;
    RunningChecksum digest;
    std::optional<DownloadError> failure;  // met inside a callback
    bool paused = false;
    bool committing = false;
    std::uint64_t received = 0;
    char errbuf[CURL_ERROR_SIZE] = {};
    std::filesystem::path claimed;  // the destination, released once the ".part" is gone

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
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> spare;
  std::list<Active> active;
  // Transfers whose destination another transfer of the process is writing, with its key.
  std::deque<std::pair<Transfer, std::filesystem::path>> waiting;
  std::vector<TransferOutcome> ended;

  std::mutex committed_mutex;
  std::vector<std::pair<Active*, std::expected<void, DownloadError>>> committed;
  // Flushing to disk takes milliseconds per file; it runs beside the transfers.
  std::unique_ptr<shell::ThreadPool> committer;

  Impl(TransferHooks h, std::size_t cap)
      : hooks(std::move(h)),
        capacity(std::max<std::size_t>(cap, 1)),
        committer(std::make_unique<shell::ThreadPool>(capacity)) {
    // curl sizes its connection cache by the transfers added at the moment, so connections
    // returned while few transfers run would be closed; keep one per transfer slot instead.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(capacity));
  }

  ~Impl() {
    // Commits under way finish first: they wake the multi handle when they are done.
    committer.reset();
    for (auto& a : active) {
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

  size_t write(Active& a, std::string_view piece) {
    if (hooks.hold && hooks.hold()) {
      a.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (!a.part) {
      auto part = shared::PendingFile::open_at(part_path(a.transfer.file), kFileMode);
      if (!part) {
        a.failure = DownloadError::io(part.error());
        return CURL_WRITEFUNC_ERROR;
      }
      a.part.emplace(std::move(*part));
      if (hooks.on_reply) hooks.on_reply(a.transfer.tag, announced_length(a));
    }
    // A server that never stops sending would fill the disk; the announced size bounds it.
    auto limit = a.transfer.size && *a.transfer.size > 0 ? a.transfer.size : announced_length(a);
    if (limit && piece.size() > *limit - std::min(*limit, a.received)) {
      a.failure = DownloadError::network(
          fmt::format("{} sent more than the {} bytes announced", a.transfer.url, *limit));
      return CURL_WRITEFUNC_ERROR;
    }
    a.received += piece.size();
    if (auto written = a.part->write(piece); !written) {
      a.failure = DownloadError::io(written.error());
      return CURL_WRITEFUNC_ERROR;
    }
    update_checksum(a.digest, piece);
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
    auto folder = transfer.file.parent_path();
    if (!folder.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        ended.push_back({transfer.tag, std::unexpected(DownloadError::io(ec))});
        return;
      }
    }
    auto key = destination_key(transfer.file);
    if (!claim(key)) {
      waiting.emplace_back(std::move(transfer), std::move(key));
      return;
    }
    begin(std::move(transfer), std::move(key));
  }

  // Starts the transfers whose destination has been let go of since they were put aside.
  void start_waiting() {
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (!claim(it->second)) {
        ++it;
        continue;
      }
      begin(std::move(it->first), std::move(it->second));
      it = waiting.erase(it);
    }
  }

  // Sends a transfer whose destination has been claimed.
  void begin(Transfer transfer, std::filesystem::path key) {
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
      ended.push_back({transfer.tag, std::unexpected(DownloadError::network("out of memory"))});
      return;
    }
    Active& a = active.emplace_back();
    a.engine = this;
    a.transfer = std::move(transfer);
    a.easy = easy;
    a.claimed = std::move(key);
    a.digest = init_checksum(a.transfer.checksum);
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
  }

  void end(std::list<Active>::iterator it, std::expected<void, DownloadError> result) {
    ended.push_back({it->transfer.tag, std::move(result)});
    if (it->easy) release_handle(*it);
    active.erase(it);  // an uncommitted ".part" goes with it
  }

  // A transfer curl has finished: decide its outcome, or hand a good file to the committer.
  void finished(std::list<Active>::iterator it, CURLcode code) {
    Active& a = *it;
    if (a.failure) return end(it, std::unexpected(std::move(*a.failure)));
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      char* url = nullptr;
      curl_easy_getinfo(a.easy, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(a.easy, CURLINFO_EFFECTIVE_URL, &url);
      auto error = http::http_status_error(status, url ? url : a.transfer.url);
      return end(it, std::unexpected(DownloadError::network(std::move(error.message))));
    }
    if (code != CURLE_OK) {
      return end(it, std::unexpected(DownloadError::network(curl_error_text(code, a.errbuf))));
    }
    if (!a.part) {
      // An empty body never reached the write callback.
      auto part = shared::PendingFile::open_at(part_path(a.transfer.file), kFileMode);
      if (!part) return end(it, std::unexpected(DownloadError::io(part.error())));
      a.part.emplace(std::move(*part));
      if (hooks.on_reply) hooks.on_reply(a.transfer.tag, announced_length(a));
    }
    if (!finish_checksum_hex(a.digest, a.transfer.checksum)) {
      return end(it, std::unexpected(
                         DownloadError{DownloadError::Kind::ChecksumMissmatch, a.transfer.url}));
    }
    release_handle(a);
    a.committing = true;
    auto part = std::make_shared<shared::PendingFile>(std::move(*a.part));
    a.part.reset();
    committer->submit([this, key = &a, part, file = a.transfer.file] {
      auto done = part->commit(file);
      std::expected<void, DownloadError> result;
      if (!done) result = std::unexpected(DownloadError::io(done.error()));
      {
        std::lock_guard lock(committed_mutex);
        committed.emplace_back(key, std::move(result));
      }
      curl_multi_wakeup(multi);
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

  std::vector<TransferOutcome> run(std::stop_token stop) {
    std::stop_callback wake(stop, [m = multi] { curl_multi_wakeup(m); });
    for (;;) {
      collect_commits();
      start_waiting();
      if (!ended.empty() || stop.stop_requested() || (active.empty() && waiting.empty())) {
        return take_ended();
      }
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
      // Another engine letting go of a destination does not wake this one: look again soon.
      bool look_again = any_paused() || !waiting.empty();
      curl_multi_poll(multi, nullptr, 0, look_again ? kHoldCheckMs : kIdleWaitMs, nullptr);
    }
  }
};

TransferEngine::TransferEngine(TransferHooks hooks, std::size_t capacity)
    : impl_(std::make_unique<Impl>(std::move(hooks), capacity)) {}

TransferEngine::~TransferEngine() = default;

std::size_t TransferEngine::capacity() const { return impl_->capacity; }

std::size_t TransferEngine::in_flight() const {
  return impl_->active.size() + impl_->waiting.size() + impl_->ended.size();
}

void TransferEngine::start(Transfer transfer) { impl_->start(std::move(transfer)); }

std::vector<TransferOutcome> TransferEngine::run(std::stop_token stop) { return impl_->run(stop); }

std::vector<TransferOutcome> TransferEngine::settle() { return impl_->settle(); }

}  // namespace brask::download
