/*
 * Runs HTTP requests for the process through libcurl. send adds the query to the URL and takes a
 * pooled Slot for the URL's origin from Impl. It then resets and configures the slot's easy handle
 * (common options, time limit, method, headers, callbacks) and drives the handle on the slot's own
 * multi handle until it finishes or is stopped. Finally it turns the collected Transfer into a
 * response or an HttpError and returns the slot to the pool. The pool is state shared by all
 * threads under pool_mutex, while DNS and TLS session caches are shared by all handles through a
 * curl share whose locks live in Impl.
 */
#include "http/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "http/endpoints.hpp"
#include "http/log_targets.hpp"
#include "http/url.hpp"
#include "log/log.hpp"
#include "shared/proxy_flag.hpp"
#include "shared/text.hpp"

namespace brask::http {
namespace {

using Clock = std::chrono::steady_clock;

// Strips spaces and tabs at the front, and also CR and LF at the back, because curl passes each
// header line with its line ending: "Content-Length: 12\r\n" split at the colon gives the value
// "12".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Joins the pairs as name=value with '&' between them, each side percent-encoded:
// {("a","1"),("b","2")} gives "a=1&b=2", and an empty list gives an empty string.
std::string encode_pairs(const HeaderList& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += percent_encode(name);
    out.push_back('=');
    out += percent_encode(value);
  }
  return out;
}

// curl must be set up once before any handle exists, and before threads race to do it.
const std::string& global_init_error() {
  // A function-local static is initialised once even when several threads call first at the same
  // time, so curl_global_init runs exactly once; an empty string means it succeeded.
  static const std::string error = [] {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    return rc == CURLE_OK ? std::string() : std::string(curl_easy_strerror(rc));
  }();
  return error;
}

// One transfer slot: an easy handle and the multi handle that keeps its connections alive
// between transfers. A slot serves one transfer at a time and remembers the server it last
// talked to, so that the next request to that server finds its connection open.
struct Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  // The origin the slot was last used for; release sets it and acquire matches on it.
  std::string origin;
  // When the slot went back to the pool; a sweep drops it once idle_timeout has passed.
  Clock::time_point idle_since;
  // curl writes its detailed error text here; the buffer lives with the slot because the handle
  // points at it for the whole transfer.
  char errbuf[CURL_ERROR_SIZE] = {};

  // Either handle may come back null if curl cannot allocate it; send checks both before using the
  // slot.
  Slot() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Slot() {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

// What one transfer collects while curl runs it.
struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* easy = nullptr;
  HttpResponse response;
  // Both flags are set by on_body before it returns the write-error code, so outcome_of can tell a
  // refusing sink from an oversized body even though curl reports the same write failure for both.
  bool aborted = false;
  bool too_large = false;
};

}  // namespace

struct HttpClient::Impl {
  HttpClientOptions options;
  CURLSH* share = nullptr;
  // One mutex for each kind of data curl may lock on the share, indexed by the curl_lock_data
  // value that lock and unlock receive.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  std::mutex pool_mutex;
  // Slots not in use, with the oldest at the front and the most recently released at the back;
  // acquire and release both keep that order.
  std::vector<std::unique_ptr<Slot>> idle;

  ~Impl() {
    // The idle slots and their easy handles go before the share they were attached to.
    idle.clear();
    if (share) curl_share_cleanup(share);
  }

  // curl calls this through the share, with this Impl as user data; the access mode is ignored, so
  // readers also exclude each other.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->share_locks[static_cast<size_t>(data)].unlock();
  }

  // Slots idle for longer than the idle timeout go, closing their connections.
  void sweep_locked(Clock::time_point now, std::vector<std::unique_ptr<Slot>>& gone) {
    // stable_partition keeps the fresh slots at the front in release order and moves the expired
    // ones behind them. With a 60 s timeout, a slot released 61 s ago is swept. Swept slots go
    // into `gone`, and the caller destroys them after the pool lock is released.
    auto old = std::stable_partition(idle.begin(), idle.end(), [&](const auto& slot) {
      return now - slot->idle_since <= options.idle_timeout;
    });
    for (auto it = old; it != idle.end(); ++it) gone.push_back(std::move(*it));
    idle.erase(old, idle.end());
  }

  std::unique_ptr<Slot> acquire(const std::string& origin) {
    // Declared before the lock, so on every return path the lock is released before the swept
    // slots are destroyed.
    std::vector<std::unique_ptr<Slot>> gone;
    std::unique_lock lock(pool_mutex);
    sweep_locked(Clock::now(), gone);
    // The most recently used slot of the same server has the freshest connection.
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
      if ((*it)->origin == origin) {
        auto slot = std::move(*it);
        // std::next(it).base() is the forward iterator to the element `it` points at.
        idle.erase(std::next(it).base());
        return slot;
      }
    }
    // With no match, the swept slots are closed and a fresh slot is built outside the lock, so
    // other threads are not blocked meanwhile.
    lock.unlock();
    gone.clear();
    return std::make_unique<Slot>();
  }

  // Gives a slot back under the origin it was just used for. If that origin already has
  // max_idle_per_host idle slots, the slot is dropped instead, and its connection closes after the
  // lock is released.
  void release(std::unique_ptr<Slot> slot, std::string origin) {
    std::vector<std::unique_ptr<Slot>> gone;
    std::lock_guard lock(pool_mutex);
    auto now = Clock::now();
    sweep_locked(now, gone);
    auto same = static_cast<size_t>(std::count_if(
        idle.begin(), idle.end(), [&](const auto& s) { return s->origin == origin; }));
    // With the default of 200, the 201st slot returned for one server while 200 are idle is
    // dropped.
    if (same >= options.max_idle_per_host) {
      gone.push_back(std::move(slot));
      return;
    }
    slot->origin = std::move(origin);
    slot->idle_since = now;
    idle.push_back(std::move(slot));
  }
};

namespace {

// curl calls this once per header line, including each status line and the blank line that ends a
// block; returning the full length tells curl the line was taken.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim 1xx): its headers replace any
    // seen before.
    t->response.headers.clear();
    auto space = line.find(' ');
    long status = 0;
    if (space != std::string_view::npos) {
      // The three characters after the first space are the code: "HTTP/1.1 404 Not Found" gives
      // 404 and "HTTP/2 200" gives 200. A line with no space, or with an unreadable code, leaves
      // the status at 0.
      auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    t->response.status = status;
    return line.size();
  }
  auto colon = line.find(':');
  // Lines without a colon, such as the blank line after the headers, are skipped.
  if (colon != std::string_view::npos) {
    t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
  }
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->request->sink) {
    // Written as a subtraction so the sum cannot overflow: with max_body 100 and 90 bytes held, a
    // piece of 11 bytes fails and a piece of 10 fits. The body never grows past max_body, so the
    // subtraction cannot wrap.
    if (n > t->request->max_body - t->response.body.size()) {
      t->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    t->response.body.append(data, n);
    return n;
  }
  // The sink sees the URL after redirects from its first piece on, read from curl once; status and
  // headers already come from on_header.
  if (t->response.url.empty()) {
    char* url = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
    if (url) t->response.url = url;
  }
  if (!t->request->sink(t->response, std::string_view(data, n))) {
    t->aborted = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// curl calls this while a transfer runs, and a nonzero return aborts the transfer with
// CURLE_ABORTED_BY_CALLBACK, which outcome_of reports as Cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->request->stop.stop_requested() ? 1 : 0;
}

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The handle reset to the client's behaviour, then given what is particular to this request
// but its method, headers and body.
void prepare_handle(const HttpClient& client, Slot& slot, const HttpRequest& request,
                    const std::string& url) {
  CURL* easy = slot.easy;
  // Reset drops every option left by the slot's previous transfer but keeps its open connections,
  // so each request starts from the client's settings alone.
  curl_easy_reset(easy);
  client.apply_common_options(easy);
  // Only a single request turns redirects off; apply_common_options has just turned them on.
  if (!request.follow_redirects) curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Only file downloads run without a total time limit.
  if (!request.file_download) {
    auto limit = client.options().request_deadline;
    if (request.deadline) {
      // A deadline 5 s away against a 30 s client limit gives 5000 ms, and one 40 s away stays at
      // 30000 ms. One already past gives a negative remainder and falls to the floor.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *request.deadline - std::chrono::steady_clock::now());
      // At least a millisecond: curl reads 0 as no limit at all.
      limit = std::clamp(left, std::chrono::milliseconds(1), limit);
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  }
  // Cleared before each transfer so that a message left from the slot's last use is never
  // reported.
  slot.errbuf[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, slot.errbuf);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // Set after the common options so that a request can narrow the client's redirect schemes; an
  // empty value keeps the client's.
  if (!request.redirect_protocols.empty()) {
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str());
  }
}

// The method and body on the handle, and the header lines, which must outlive the transfer.
std::unique_ptr<curl_slist, HeaderListFree> set_method_and_headers(CURL* easy,
                                                                   const HttpRequest& request) {
  // The returned pointer owns the list, because curl reads it during the transfer; send keeps it
  // until perform returns.
  std::unique_ptr<curl_slist, HeaderListFree> headers;
  auto add_header = [&](const std::string& line) {
    // curl_slist_append returns the head of the list; release and reset pass ownership through the
    // call.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is how curl is told to send a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }

  const std::string& method = request.method;
  // HEAD asks for no body. Any other method without a body is sent as a GET with its own name
  // substituted, so DELETE goes out as a bodiless DELETE. POST, and any method with a body, goes
  // out with one; a POST without a body sends an empty one.
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!request.body && method != "POST") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    const std::string empty;
    const std::string& body = request.body ? *request.body : empty;
    // The size is set before the copy so that curl copies that many bytes rather than stopping at
    // the first zero byte.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    // A body is sent at once rather than after waiting for the server's go-ahead, and is not
    // labelled a form unless the caller says so.
    add_header("Expect:");
    // The caller's headers are compared without regard to letter case.
    bool typed = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
      return shared::iequals_ascii(h.first, "Content-Type");
    });
    // A header with nothing after its colon removes the one curl would add by default.
    if (!typed) add_header("Content-Type:");
  }
  // An empty list is left unset, and curl then sends only its own headers.
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  return headers;
}

void set_callbacks(CURL* easy, Transfer& transfer) {
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  // Progress callbacks are off by default; without this line on_progress never runs, and only
  // perform's loop would see a stop request.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
}

struct Performed {
  CURLcode result = CURLE_OK;
  bool cancelled = false;
};

// Drives the one transfer on its multi handle until it ends or the caller asks to stop.
Performed perform(CURLM* multi, CURL* easy, const std::stop_token& stop) {
  Performed performed;
  // The handle joins the slot's own multi handle, which keeps the connection cache, so the
  // connection outlives the handle's removal below.
  curl_multi_add_handle(multi, easy);
  {
    // Wakes the wait below at once when the caller asks to stop.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    int running = 1;
    bool finished = false;
    while (!finished) {
      // Checked before each step, so a stop requested during a wait ends the loop at the next
      // wake-up.
      if (stop.stop_requested()) {
        performed.cancelled = true;
        break;
      }
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        // A failure of the multi handle itself gives no transfer result, so it is recorded as an
        // init failure, which outcome_of reports as a Transport error.
        performed.result = CURLE_FAILED_INIT;
        break;
      }
      int left = 0;
      // Drains every queued message; only the DONE message for this handle carries the transfer's
      // result.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          performed.result = msg->data.result;
          finished = true;
        }
      }
      // A running count of 0 without a DONE message also ends the loop, and the result then stays
      // CURLE_OK.
      if (finished || running == 0) break;
      // Waits up to a second for socket activity or for the wake-up from the stop callback.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
  // Removed on every path, cancellation included, so the handle can be reset and used again.
  curl_multi_remove_handle(multi, easy);
  return performed;
}

// What an ended transfer amounts to: the final response, or why there is none.
std::expected<HttpResponse, HttpError> outcome_of(Transfer& transfer, const Performed& performed,
                                                  const char* errbuf) {
  // The order matters: cancellation comes first, then the two write-error flags, which curl
  // reports as the same write failure, then any other curl error.
  if (performed.cancelled || performed.result == CURLE_ABORTED_BY_CALLBACK) {
    return std::unexpected(HttpError{HttpError::Kind::Cancelled, "the request was cancelled"});
  }
  if (transfer.too_large) {
    return std::unexpected(
        HttpError{HttpError::Kind::TooLarge,
                  fmt::format("the reply is larger than {} bytes", transfer.request->max_body)});
  }
  if (transfer.aborted) {
    return std::unexpected(
        HttpError{HttpError::Kind::Aborted, "the receiver of the body ended the transfer"});
  }
  if (performed.result != CURLE_OK) {
    // Uses curl's detailed message when it wrote one, otherwise the generic text for the code.
    std::string text = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(performed.result);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return std::unexpected(HttpError{HttpError::Kind::Transport, std::move(text)});
  }
  long status = 0;
  // Status and URL come from curl rather than from on_header, so they describe the final response
  // after redirects.
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  char* effective = nullptr;
  curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) transfer.response.url = effective;
  return std::move(transfer.response);
}

}  // namespace

// A linear search in arrival order, so when a header repeats, the first one wins; headers of
// earlier responses in a redirect chain were already cleared.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (shared::iequals_ascii(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  auto value = header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  // The whole value must be digits: "12" gives 12, while "12abc", "-1" and a number too large for
  // 64 bits give nullopt.
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

std::string HttpResponse::status_text() const { return http_status_text(status); }

std::optional<HttpError> HttpResponse::error_for_status() const {
  // Only 400 to 599 count: 399 and 600 both give nullopt.
  if (status < 400 || status > 599) return std::nullopt;
  return http_status_error(status, url);
}

HttpError http_status_error(long status, std::string_view url) {
  return {HttpError::Kind::Status,
          fmt::format("HTTP status {} error ({}) for url ({})", status < 500 ? "client" : "server",
                      http_status_text(status), url),
          status};
}

HttpError http_decode_error(std::string_view url) {
  return {HttpError::Kind::Decode, fmt::format("error decoding response body for url ({})", url)};
}

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

HttpRequest HttpRequest::post(std::string url) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  return r;
}

HttpRequest& HttpRequest::with_method(std::string m) {
  method = std::move(m);
  return *this;
}

HttpRequest& HttpRequest::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::with_query(std::string name, std::string value) {
  query.emplace_back(std::move(name), std::move(value));
  return *this;
}

HttpRequest& HttpRequest::with_body(std::string bytes, std::string content_type) {
  body = std::move(bytes);
  // Any Content-Type already set is removed first, whatever its letter case, so after one or more
  // calls the request carries exactly one, from the last call.
  std::erase_if(headers,
                [](const auto& h) { return shared::iequals_ascii(h.first, "Content-Type"); });
  headers.emplace_back("Content-Type", std::move(content_type));
  return *this;
}

HttpRequest& HttpRequest::with_json(const Json& value) {
  return with_body(value.dump(), "application/json");
}

HttpRequest& HttpRequest::with_form(const HeaderList& fields) {
  return with_body(encode_pairs(fields), "application/x-www-form-urlencoded");
}

HttpRequest& HttpRequest::with_stop(std::stop_token token) {
  stop = std::move(token);
  return *this;
}

HttpRequest& HttpRequest::with_redirect_protocols(std::string protocols) {
  redirect_protocols = std::move(protocols);
  return *this;
}

HttpRequest& HttpRequest::as_file_download() {
  file_download = true;
  return *this;
}

HttpRequest& HttpRequest::with_deadline(std::chrono::steady_clock::time_point at) {
  deadline = at;
  return *this;
}

HttpRequest& HttpRequest::without_redirects() {
  follow_redirects = false;
  return *this;
}

HttpRequest& HttpRequest::with_sink(BodySink s) {
  sink = std::move(s);
  return *this;
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpClient::~HttpClient() = default;

std::expected<std::unique_ptr<HttpClient>, std::string> HttpClient::build(
    HttpClientOptions options) {
  // Any text from the one-time curl set-up makes every build fail with that text.
  if (const auto& error = global_init_error(); !error.empty()) return std::unexpected(error);
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->share = curl_share_init();
  if (!impl->share) return std::unexpected("the connection share could not be created");
  // Name lookups and TLS sessions are shared by every transfer, the caller's own handles too.
  // Connections are not: curl does not support one connection cache across threads.
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  // The Impl pointer given to curl stays valid after the move below, because only the owning
  // pointer moves, not the Impl.
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

const HttpClientOptions& HttpClient::options() const { return impl_->options; }

void HttpClient::apply_common_options(CURL* easy) const {
  const auto& o = impl_->options;
  // Stops curl from using signals for timeouts, which is required when handles run on several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, o.user_agent.c_str());
  // An empty proxy name switches proxying off, the environment's variables included.
  if (o.proxy == ProxyMode::None) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // A server must never make the launcher read local files or speak other protocols.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, o.protocols.c_str());
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, o.protocols.c_str());
  // Redirects are on for every handle; prepare_handle turns them off for a single request.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, o.max_redirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.connect_timeout.count()));
  // Together with the next line: a transfer moving less than 1 byte per second for low_speed_time
  // seconds is abandoned.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.low_speed_time.count()));
  // curl also stops reusing connections that have been idle longer than the pool's own timeout.
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(o.idle_timeout.count()));
  // The CONNECT answer of a proxy is not part of the server's response.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The system's authorities stay trusted through the default certificate folder.
  if (o.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, o.ca_file->c_str());
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  auto queried = with_query(request.url, request.query);
  // A URL curl cannot take apart fails below with curl's own text.
  std::string url = queried ? *queried : request.url;
  auto parsed = parse_absolute_url(url);
  // An unparseable URL gets the empty origin, so all such requests share one bucket of the pool.
  std::string origin = parsed ? parsed->origin() : std::string();

  auto slot = impl_->acquire(origin);
  // A slot whose handles failed to allocate is dropped here and never pooled.
  if (!slot->multi || !slot->easy) {
    return std::unexpected(HttpError{HttpError::Kind::Transport, "out of memory"});
  }
  prepare_handle(*this, *slot, request, url);
  // `headers` must stay alive until perform returns, because curl reads the list during the
  // transfer.
  auto headers = set_method_and_headers(slot->easy, request);
  // The Transfer lives on this stack for the whole transfer; the callbacks reach it through the
  // pointers set_callbacks hands to curl.
  Transfer transfer;
  transfer.request = &request;
  transfer.easy = slot->easy;
  set_callbacks(slot->easy, transfer);
  Performed performed = perform(slot->multi, slot->easy, request.stop);
  auto outcome = outcome_of(transfer, performed, slot->errbuf);
  // The slot goes back to the pool only after outcome_of has read from its handle and error
  // buffer, and it goes back on failure too.
  impl_->release(std::move(slot), origin);
  return outcome;
}

HttpClientOptions http_client_options(std::optional<bool> use_system_proxy) {
  HttpClientOptions options;
  // An unknown flag is warned about and then counts as true below, so the system proxy is used.
  if (!use_system_proxy) {
    log::warn(log_targets::kShared,
              "Unable to determine whether to use the system proxy; using the default settings.");
  }
  if (use_system_proxy.value_or(true)) {
    log::info(log_targets::kShared, "Using system proxy");
    options.proxy = ProxyMode::System;
  } else {
    log::info(log_targets::kShared, "Shouldn't use system proxy");
    options.proxy = ProxyMode::None;
  }
  // Reads the process-wide endpoint overrides, so the endpoints file must be named before the
  // first client is built for its ca_file to apply.
  options.ca_file = endpoints()->ca_file;
  return options;
}

HttpClient& http_client() {
  // Built once, by whichever component asks first; never dropped before the process ends.
  static HttpClient* client = [] {
    // If build fails, the reason goes to stderr and the process exits with status 1; on success,
    // release hands the client to a raw pointer that nothing deletes.
    auto built = HttpClient::build(http_client_options(shared::ProxyFlag::global().get()));
    if (!built) {
      std::fprintf(stderr, "Failed to build HTTP client: %s\n", built.error().c_str());
      std::exit(1);
    }
    return built->release();
  }();
  return *client;
}

std::string http_status_text(long status) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A linear search of the table: 404 gives "404 Not Found", and 499, which has no reason phrase,
  // gives "499".
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return fmt::format("{} {}", status, reason);
  }
  return std::to_string(status);
}

}  // namespace brask::http
