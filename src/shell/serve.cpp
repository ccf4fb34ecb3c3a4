#include "shell/serve.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <poll.h>
#include <sodium.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "log/log.hpp"
#include "log/stdout.hpp"
#include "shell/asset_scope.hpp"
#include "shell/log_targets.hpp"
#include "shell/page_bridge.hpp"
#include "shell/recorded_window.hpp"
#include "shell/runtime.hpp"
#include "shell/scripted_desktop.hpp"

namespace brask::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kBridgePath = "/__brask/bridge.js";
constexpr std::string_view kSessionHeader = "Brask-Session";
constexpr size_t kMaxCallBytes = 16 * 1024 * 1024;
// Room for the request line, the headers and the chunks' framing besides a body at its cap.
constexpr size_t kMaxRequestBytes = kMaxCallBytes + 1024 * 1024;
// Streams a page may hold open at once; a page holds one, a reload briefly two.
constexpr size_t kMaxEventStreams = 32;
// Server-Sent Events need a line now and then to find a page that went away.
constexpr auto kKeepAlive = 15s;

std::string random_token() {
  std::array<unsigned char, 32> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The bridge script goes before the page's own scripts.
std::string with_bridge(std::string html) {
  std::string tag = "<script src=\"" + std::string(kBridgePath) + "\"></script>";
  auto head = html.find("<head>");
  html.insert(head == std::string::npos ? 0 : head + 6, tag);
  return html;
}

// httplib's connections on the shell's growing pool: a page holds one for its event stream and one
// for each call still running, so a fixed handful of threads would stall it.
class GrowingQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> job) override { pool_.submit(std::move(job)); }
  void shutdown() override { pool_.wait_idle(); }

 private:
  ThreadPool pool_{256};
};

// Set on a connection's thread when the answer being written must be its last: a refused request
// may have left its body unread, and what follows it on the connection is not a request.
thread_local bool t_close_after = false;
// Set on a connection's thread when its request did not arrive whole before the deadline.
thread_local bool t_too_slow = false;

// Waits until `sock` can be read or written (`events`), at most `timeout`.
bool await_socket(int sock, short events, std::chrono::milliseconds timeout) {
  pollfd entry{sock, events, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count())));
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

// One connection's socket with the limits of a request: its head and body arrive within the
// deadline and hold at most kMaxRequestBytes. httplib's own reading gives a body with a declared
// length a cap but reads a chunked one whole, and its timeout is per read, so a client sending a
// byte now and then would hold the connection forever; this side of the socket holds both.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(int sock, std::chrono::milliseconds read_timeout,
                std::chrono::milliseconds write_timeout)
      : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  void begin_request(std::chrono::steady_clock::time_point deadline) {
    deadline_ = deadline;
    left_ = kMaxRequestBytes;
    cut_short_ = false;
  }
  // The request was stopped at its cap or its deadline: the connection cannot go on.
  bool cut_short() const { return cut_short_; }
  bool buffered() const { return begin_ < end_; }

  bool is_readable() const override {
    return buffered() || await_socket(sock_, POLLIN, read_timeout_);
  }
  bool is_writable() const override { return await_socket(sock_, POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (left_ == 0) {
      cut_short_ = true;
      return -1;
    }
    if (!buffered()) {
      auto now = std::chrono::steady_clock::now();
      auto wait = std::min<std::chrono::milliseconds>(
          read_timeout_, std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now));
      if (now >= deadline_ || !await_socket(sock_, POLLIN, wait)) {
        if (std::chrono::steady_clock::now() >= deadline_) cut_short_ = t_too_slow = true;
        return -1;
      }
      ssize_t got;
      do {
        got = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    size_t n = std::min({size, end_ - begin_, left_});
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    left_ -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!await_socket(sock_, POLLOUT, write_timeout_)) return -1;
    ssize_t sent;
    do {
      sent = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  template <class Query>
  void address(Query query, std::string& ip, int& port) const {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (query(sock_, reinterpret_cast<sockaddr*>(&in), &length) == 0 && in.sin_family == AF_INET &&
        ::inet_ntop(AF_INET, &in.sin_addr, text.data(), text.size())) {
      ip = text.data();
      port = ntohs(in.sin_port);
    }
  }

  int sock_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  std::chrono::steady_clock::time_point deadline_{};
  size_t left_ = kMaxRequestBytes;
  bool cut_short_ = false;
  std::array<char, 16 * 1024> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};

// httplib's server with each connection served through a `GuardedStream`.
class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(std::chrono::milliseconds request_deadline)
      : request_deadline_(request_deadline) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    GuardedStream stream(
        sock,
        std::chrono::duration_cast<milliseconds>(seconds(read_timeout_sec_)) +
            std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(read_timeout_usec_)),
        std::chrono::duration_cast<milliseconds>(seconds(write_timeout_sec_)) +
            std::chrono::duration_cast<milliseconds>(
                std::chrono::microseconds(write_timeout_usec_)));
    bool ok = false;
    bool refused = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!stream.buffered() && !await_request(sock)) break;
      stream.begin_request(std::chrono::steady_clock::now() + request_deadline_);
      t_close_after = t_too_slow = false;
      bool closed = false;
      ok = process_request(stream, left == 1, closed, [](httplib::Request&) {});
      refused = t_close_after || stream.cut_short();
      if (!ok || closed || refused) break;
    }
    ::shutdown(sock, SHUT_WR);
    // After a refusal the client may still be sending: that is read away for a moment, so that
    // it finds the answer instead of a reset.
    std::array<char, 16 * 1024> sink;
    size_t drained = 0;
    while (refused && drained < 1024 * 1024 &&
           await_socket(sock, POLLIN, std::chrono::milliseconds(200))) {
      ssize_t got = ::recv(sock, sink.data(), sink.size(), 0);
      if (got <= 0) break;
      drained += static_cast<size_t>(got);
    }
    ::close(sock);
    return ok;
  }

  // The next request of a kept-alive connection, while the server runs.
  bool await_request(int sock) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < until) {
      pollfd entry{sock, POLLIN, 0};
      int ready = ::poll(&entry, 1, 50);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
    return false;
  }

  std::chrono::milliseconds request_deadline_;
};

// The bytes the page's event streams hold waiting, now and at most.
struct Backlog {
  std::atomic<size_t> now{0};
  std::atomic<size_t> most{0};

  void add(size_t bytes) {
    size_t total = now += bytes;
    size_t seen = most.load();
    while (total > seen && !most.compare_exchange_weak(seen, total)) {
    }
  }
  void remove(size_t bytes) { now -= bytes; }
};

// One page's event stream: the host's messages to the page wait here until the stream writes them,
// at most kEventStreamBacklog bytes of them counting the one being written (or that one message
// alone, whatever its size); a page that falls further behind loses its stream rather than the
// launcher its memory.
struct Session {
  std::uint64_t id = 0;
  std::shared_ptr<PageBridge> bridge;
  std::shared_ptr<Backlog> backlog;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> messages;
  size_t queued = 0;  // bytes of `messages` and of the message being written
  bool greeted = false;
  bool closed = false;
  bool overflowed = false;

  // Under `mutex`; whether this message was one too many.
  bool push(std::string message) {
    if (closed) return false;
    if (queued > 0 && queued + message.size() > kEventStreamBacklog) {
      overflowed = closed = true;
      drop();
    } else {
      queued += message.size();
      backlog->add(message.size());
      messages.push_back(std::move(message));
    }
    wake.notify_all();
    return overflowed;
  }

  // Under `mutex`: whoever clears the queue takes its bytes off the backlog.
  void drop() {
    backlog->remove(queued);
    messages.clear();
    queued = 0;
  }
};

// A call's answer, awaited by the request that carried it.
struct Awaited {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::string> answer;
  bool abandoned = false;
};

}  // namespace

void CallLog::add(Json entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

Json CallLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void CallLog::set_refusal(std::optional<std::string> refusal) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(refusal);
}

std::optional<std::string> CallLog::refusal() const {
  std::lock_guard lock(mutex_);
  return refusal_;
}

Spawner recording_spawner(std::shared_ptr<CallLog> log) {
  return [log](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
    log->add(Json(argv));
    if (auto refusal = log->refusal()) return std::unexpected(std::move(*refusal));
    return {};
  };
}

struct ServeTransport::Impl {
  App& app;
  ServeConfig config;
  std::string token = random_token();
  // Opens only /asset/ (files of the scope, read-only); it stands in the URLs the page puts in
  // its pictures and sounds, where no header can be set.
  std::string asset_key = random_token();
  int port = 0;
  GuardedServer server{config.request_deadline};
  std::shared_ptr<Backlog> backlog = std::make_shared<Backlog>();
  std::shared_ptr<CallLog> window_log = std::make_shared<CallLog>();
  std::shared_ptr<WindowControl> window;  // the core plugins hold it weakly
  std::shared_ptr<CallLog> desktop_log = std::make_shared<CallLog>();
  std::shared_ptr<ScriptedDesktop> desktop;  // under test only: dialogs answer as queued
  std::shared_ptr<PageBridge> detached;      // calls without a session: no channels, no events

  std::mutex mutex;
  bool stopping = false;
  std::uint64_t next_session = 1;
  std::map<std::uint64_t, std::shared_ptr<Session>> sessions;
  std::set<std::shared_ptr<Awaited>> awaited;

  Impl(App& a, ServeConfig c) : app(a), config(std::move(c)) {
    detached = std::make_shared<PageBridge>(app, [](std::string) {});
    window = described_window(WindowConfig{});
    app.register_core_plugin(recorded(make_window_plugin(window), window_log));
    app.register_core_plugin(recorded(make_webview_plugin(window), window_log));
    if (config.test_routes) {
      desktop = std::make_shared<ScriptedDesktop>(desktop_log);
      app.manage<Desktop>(desktop);
    }
    server.new_task_queue = [] { return new GrowingQueue(); };
    server.set_payload_max_length(kMaxCallBytes);
    server.set_write_timeout(config.write_timeout);
    // The token may stand in the page's address: it never goes on in a Referer.
    server.set_default_headers({{"Referrer-Policy", "no-referrer"}});
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
    routes();
  }

  // Also ends the connection: a refused request's body may still be on its way.
  static void refuse(httplib::Response& res, int status, std::string_view why) {
    res.status = status;
    res.set_header("Connection", "close");
    res.set_content(std::string(why), "text/plain; charset=utf-8");
    t_close_after = true;
  }

  bool local_authority(std::string_view value, std::string_view scheme) const {
    for (std::string_view host : {"127.0.0.1", "localhost"}) {
      if (value == fmt::format("{}{}:{}", scheme, host, port)) return true;
    }
    return false;
  }

  // How the request says where its body ends, when that is anything but plain: two of a header
  // that must be single, a length together with chunks (the two would disagree on where the
  // next request starts), a coding other than chunks, a length that is not a number, or a body
  // without either.
  static std::optional<std::pair<int, std::string_view>> framing_fault(
      const httplib::Request& req) {
    using Fault = std::pair<int, std::string_view>;
    for (const char* name : {"Host", "Origin", "Content-Length", "Transfer-Encoding", "Brask-Token",
                             "Brask-Session"}) {
      if (req.get_header_value_count(name) > 1) return Fault{400, "bad request: a repeated header"};
    }
    bool chunked = req.has_header("Transfer-Encoding");
    bool sized = req.has_header("Content-Length");
    if (chunked && sized) {
      return Fault{400, "bad request: both Content-Length and Transfer-Encoding"};
    }
    if (chunked &&
        ::strcasecmp(req.get_header_value("Transfer-Encoding").c_str(), "chunked") != 0) {
      return Fault{400, "bad request: an unknown Transfer-Encoding"};
    }
    if (sized) {
      auto length = req.get_header_value("Content-Length");
      if (length.empty() || length.size() > 18 ||
          !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return Fault{400, "bad request: a malformed Content-Length"};
      }
    }
    if (req.method == "POST" && !chunked && !sized) return Fault{411, "length required"};
    if (req.method != "POST" &&
        (chunked || (sized && req.get_header_value("Content-Length") != "0"))) {
      return Fault{400, "bad request: a body where none belongs"};
    }
    return std::nullopt;
  }

  bool has_token(const httplib::Request& req) const {
    return req.has_header("Brask-Token") && same_secret(req.get_header_value("Brask-Token"), token);
  }

  // Every request: plain framing, this server's own Host and Origin; then the run's token for
  // everything but the page's own files, which are the same for everyone and hold no secret.
  httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      refuse(res, 405, "method not allowed");
      return R::Handled;
    }
    if (auto fault = framing_fault(req)) {
      refuse(res, fault->first, fault->second);
      return R::Handled;
    }
    if (!local_authority(req.get_header_value("Host"), "")) {
      refuse(res, 403, "forbidden: foreign host");
      return R::Handled;
    }
    if (req.has_header("Origin") && !local_authority(req.get_header_value("Origin"), "http://")) {
      refuse(res, 403, "forbidden: foreign origin");
      return R::Handled;
    }
    if (req.method == "POST" && req.has_header("Content-Length") &&
        std::stoull(req.get_header_value("Content-Length")) > kMaxCallBytes) {
      refuse(res, 413, "request body too large");
      return R::Handled;
    }
    std::string_view path = req.path;
    if (req.method == "POST" || path == "/events" || path.starts_with("/test/")) {
      if (has_token(req)) return R::Unhandled;
      refuse(res, 403, "forbidden: no token");
      return R::Handled;
    }
    if (path.starts_with("/asset/")) {
      if (has_token(req) ||
          (req.has_param("asset") && same_secret(req.get_param_value("asset"), asset_key))) {
        return R::Unhandled;
      }
      refuse(res, 403, "forbidden: no token");
      return R::Handled;
    }
    // The page's address of an earlier run says so instead of showing a page that cannot call.
    if (req.has_param("token") && !same_secret(req.get_param_value("token"), token)) {
      refuse(res, 403, "forbidden: wrong token");
      return R::Handled;
    }
    return R::Unhandled;
  }

  void routes() {
    server.Get("/", [this](const httplib::Request&, httplib::Response& res) { page(res); });
    server.Get("/index.html",
               [this](const httplib::Request&, httplib::Response& res) { page(res); });
    server.Get(std::string(kBridgePath), [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(bridge_script()), "text/javascript; charset=utf-8");
    });
    server.Get("/asset/.*",
               [this](const httplib::Request& req, httplib::Response& res) { asset(req, res); });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) { events(res); });
    post("/ipc", [this](const httplib::Request& req, std::string body, httplib::Response& res) {
      ipc(req, body, res);
    });
    if (config.test_routes) test_routes();
    // Without a route the body is never read.
    server.Post(".*", [](const httplib::Request&, httplib::Response& res,
                         const httplib::ContentReader&) { refuse(res, 404, "not found"); });
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const auto* file = find_embedded(config.assets, req.path);
      if (!file) return refuse(res, 404, "not found");
      res.set_content(embedded_content(*file), std::string(content_type_for(file->path)));
    });
  }

  // A POST route whose body is read here, within kMaxCallBytes whatever its framing; httplib
  // would read a chunked one whole.
  void post(const std::string& pattern,
            std::function<void(const httplib::Request&, std::string, httplib::Response&)> handle) {
    server.Post(pattern,
                [handle = std::move(handle)](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
                  std::string body;
                  bool too_large = false;
                  bool whole = reader([&](const char* data, size_t length) {
                    too_large = body.size() + length > kMaxCallBytes;
                    if (!too_large) body.append(data, length);
                    return !too_large;
                  });
                  if (too_large) return refuse(res, 413, "request body too large");
                  if (t_too_slow) return refuse(res, 408, "request body too slow");
                  if (!whole) return refuse(res, 400, "bad request: the body is cut short");
                  handle(req, std::move(body), res);
                });
  }

  void page(httplib::Response& res) {
    const auto* file = find_embedded(config.assets, "/index.html");
    if (!file) return refuse(res, 404, "not found");
    res.set_header("Content-Security-Policy", config.content_security_policy);
    res.set_header("Cache-Control", "no-store");
    res.set_content(with_bridge(embedded_content(*file)), "text/html; charset=utf-8");
  }

  void asset(const httplib::Request& req, httplib::Response& res) {
    auto path = asset_path(std::string_view(req.path).substr(6));
    auto* scope = app.try_state<AssetScope>();
    std::expected<int, AssetRefusal> opened = std::unexpected(AssetRefusal::outside);
    if (path && scope) opened = scope->open(*path);
    if (!opened && opened.error() == AssetRefusal::outside) {
      // The path as sent, still percent-encoded so that it cannot break the log line, and without
      // the query, which holds the asset key.
      log::warn(log_targets::kServe,
                "Refused to serve {} to the page: not among the files it may load",
                std::string_view(req.target).substr(0, req.target.find('?')));
      return refuse(res, 403, "forbidden: outside the files the page may load");
    }
    struct stat info {};
    if (!opened || ::fstat(*opened, &info) != 0) {
      if (opened) ::close(*opened);
      return refuse(res, 404, "not found");
    }
    int fd = *opened;
    // A page or picture of the data folder opened on its own runs nothing as the page's origin.
    res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
    res.set_header("X-Content-Type-Options", "nosniff");
    // The address holds the asset key: a browser's disk cache would keep it with the file.
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider(
        static_cast<size_t>(info.st_size), std::string(content_type_for(path->string())),
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          std::array<char, 64 * 1024> buffer;
          auto got = ::pread(fd, buffer.data(), std::min(length, buffer.size()),
                             static_cast<off_t>(offset));
          return got > 0 && sink.write(buffer.data(), static_cast<size_t>(got));
        },
        [fd](bool) { ::close(fd); });
  }

  void events(httplib::Response& res) {
    auto session = std::make_shared<Session>();
    session->backlog = backlog;
    std::weak_ptr<Session> weak = session;
    session->bridge = std::make_shared<PageBridge>(app, [this, weak](std::string message) {
      auto s = weak.lock();
      if (!s) return;
      bool overflowed;
      {
        std::lock_guard lock(s->mutex);
        overflowed = s->push(std::move(message));
      }
      // Nothing more is made for a stream that is gone, an event under way included.
      if (overflowed) {
        s->bridge->close();
        app.detach_outlet(s->bridge);
      }
    });
    {
      std::lock_guard lock(mutex);
      if (stopping) return refuse(res, 503, "stopping");
      if (sessions.size() >= kMaxEventStreams) return refuse(res, 503, "too many event streams");
      session->id = next_session++;
      sessions[session->id] = session;
    }
    app.attach_outlet(session->bridge);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [session](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(session->mutex);
          if (!session->greeted) {
            session->greeted = true;
            lock.unlock();
            auto greeting = fmt::format("event: session\ndata: {}\n\n", session->id);
            return sink.write(greeting.data(), greeting.size());
          }
          session->wake.wait_for(lock, kKeepAlive,
                                 [&] { return !session->messages.empty() || session->closed; });
          if (session->closed) return false;
          if (session->messages.empty()) {
            lock.unlock();
            constexpr std::string_view kStillHere = ": still here\n\n";
            return sink.write(kStillHere.data(), kStillHere.size());
          }
          // Written from here, still counted in `queued` until it is out.
          std::string message = std::move(session->messages.front());
          session->messages.pop_front();
          lock.unlock();
          bool written = sink.write("data: ", 6) && sink.write(message.data(), message.size()) &&
                         sink.write("\n\n", 2);
          lock.lock();
          if (!session->closed) {
            session->queued -= message.size();
            session->backlog->remove(message.size());
          }
          return written;
        },
        [this, session](bool) { close_session(session); });
  }

  void close_session(const std::shared_ptr<Session>& session) {
    {
      std::lock_guard lock(session->mutex);
      session->closed = true;
      session->drop();
      if (session->overflowed) {
        log::warn(log_targets::kServe,
                  "Dropped the page's event stream {}: it fell more than {} bytes behind",
                  session->id, kEventStreamBacklog);
      }
    }
    session->bridge->close();
    app.detach_outlet(session->bridge);
    std::lock_guard lock(mutex);
    sessions.erase(session->id);
  }

  void ipc(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    auto waiter = std::make_shared<Awaited>();
    std::shared_ptr<PageBridge> bridge = detached;
    {
      std::lock_guard lock(mutex);
      if (stopping) return refuse(res, 503, "stopping");
      auto it =
          req.has_header(std::string(kSessionHeader).c_str())
              ? sessions.find(std::strtoull(
                    req.get_header_value(std::string(kSessionHeader).c_str()).c_str(), nullptr, 10))
              : sessions.end();
      if (it != sessions.end()) bridge = it->second->bridge;
      awaited.insert(waiter);
    }
    bridge->receive(body, CallOrigin{}, [waiter](std::string answer) {
      std::lock_guard lock(waiter->mutex);
      waiter->answer = std::move(answer);
      waiter->wake.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    waiter->wake.wait(lock, [&] { return waiter->answer || waiter->abandoned; });
    if (waiter->answer) {
      res.set_content(*waiter->answer, "application/json");
    } else {
      refuse(res, 503, "stopping");
    }
    lock.unlock();
    std::lock_guard guard(mutex);
    awaited.erase(waiter);
  }

  void test_routes() {
    post("/test/emit", [this](const httplib::Request&, std::string text, httplib::Response& res) {
      Json body = Json::parse(text, nullptr, false);
      if (!body.is_object() || !body.contains("event") || !body["event"].is_string()) {
        return refuse(res, 400, "expected {\"event\": name, \"payload\": value}");
      }
      app.emit(body["event"].get<std::string>(), body.value("payload", Json()));
      res.set_content("null", "application/json");
    });
    server.Get("/test/opened", [this](const httplib::Request&, httplib::Response& res) {
      Json list = config.opened ? config.opened->entries() : Json::array();
      res.set_content(list.dump(), "application/json");
    });
    post("/test/opener", [this](const httplib::Request&, std::string text, httplib::Response& res) {
      Json body = Json::parse(text, nullptr, false);
      if (!config.opened || !body.is_object() || !body.contains("refuse") ||
          !(body["refuse"].is_string() || body["refuse"].is_null())) {
        return refuse(res, 400, "expected {\"refuse\": text or null}");
      }
      config.opened->set_refusal(body["refuse"].is_string()
                                     ? std::optional(body["refuse"].get<std::string>())
                                     : std::nullopt);
      res.set_content("null", "application/json");
    });
    server.Get("/test/window", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(window_log->entries().dump(), "application/json");
    });
    post("/test/dialog", [this](const httplib::Request&, std::string text, httplib::Response& res) {
      Json answer = Json::parse(text, nullptr, false);
      if (answer.is_discarded()) return refuse(res, 400, "expected the answer as JSON");
      desktop->queue_answer(std::move(answer));
      res.set_content("null", "application/json");
    });
    server.Get("/test/desktop", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(desktop_log->entries().dump(), "application/json");
    });
  }

  void stop() {
    std::vector<std::shared_ptr<Session>> open;
    {
      std::lock_guard lock(mutex);
      stopping = true;
      for (const auto& waiter : awaited) {
        std::lock_guard w(waiter->mutex);
        waiter->abandoned = true;
        waiter->wake.notify_all();
      }
      for (const auto& [id, session] : sessions) open.push_back(session);
    }
    for (const auto& session : open) {
      session->bridge->close();
      std::lock_guard lock(session->mutex);
      session->closed = true;
      session->wake.notify_all();
    }
    server.stop();
  }
};

ServeTransport::ServeTransport(App& app, ServeConfig config)
    : impl_(std::make_unique<Impl>(app, std::move(config))) {}

ServeTransport::~ServeTransport() { stop(); }

std::expected<void, std::string> ServeTransport::bind(int port) {
  int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                        : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    return std::unexpected(
        fmt::format("cannot listen on 127.0.0.1:{}: {}", port, std::strerror(errno)));
  }
  impl_->port = bound;
  return {};
}

int ServeTransport::port() const { return impl_->port; }

std::string ServeTransport::url() const {
  return fmt::format("http://127.0.0.1:{}/?token={}&asset={}", impl_->port, impl_->token,
                     impl_->asset_key);
}

const std::string& ServeTransport::token() const { return impl_->token; }

const std::string& ServeTransport::asset_key() const { return impl_->asset_key; }

size_t ServeTransport::backlog_high_water() const { return impl_->backlog->most; }

void ServeTransport::serve() { impl_->server.listen_after_bind(); }

void ServeTransport::stop() { impl_->stop(); }

namespace {

// The stop signals reach the serving loop through a pipe: a signal handler may only write.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  char byte = 1;
  [[maybe_unused]] auto written = ::write(stop_pipe[1], &byte, 1);
}

}  // namespace

std::expected<void, std::string> run_serve(
    App& app, ServeConfig config,
    const std::function<std::expected<void, std::string>()>& on_ready) {
  ServeTransport transport(app, std::move(config));
  if (auto bound = transport.bind(); !bound) return bound;
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("cannot make the stop pipe: ") + std::strerror(errno));
  }
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);

  if (on_ready) {
    if (auto ready = on_ready(); !ready) return ready;
  }
  std::thread watcher([&transport] {
    char byte;
    while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    transport.stop();
  });
  log::write_stdout_line(transport.url());
  log::info(log_targets::kServe, "Serving the page on 127.0.0.1:{}", transport.port());
  transport.serve();
  // Wakes the watcher when serving ended for another reason.
  on_stop_signal(0);
  watcher.join();

  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &fallback, nullptr);
  ::close(stop_pipe[0]);
  ::close(stop_pipe[1]);
  app.run_event(RunEvent::ExitRequested);
  app.run_event(RunEvent::Exit);
  return {};
}

}  // namespace brask::shell
