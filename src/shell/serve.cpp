#include "shell/serve.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
#include "shell/page_bridge.hpp"
#include "shell/recorded_window.hpp"
#include "shell/runtime.hpp"
#include "shell/scripted_desktop.hpp"

namespace brask::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTarget = "shell::serve";
constexpr std::string_view kCookie = "brask_token";
constexpr std::string_view kBridgePath = "/__brask/bridge.js";
constexpr std::string_view kSessionHeader = "Brask-Session";
constexpr size_t kMaxCallBytes = 16 * 1024 * 1024;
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

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto end = header.find(';');
    auto part = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
  }
  return std::nullopt;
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

// One page's event stream: the host's messages to the page wait here until the stream writes them.
struct Session {
  std::uint64_t id = 0;
  std::shared_ptr<PageBridge> bridge;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> messages;
  bool greeted = false;
  bool closed = false;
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

Spawner recording_spawner(std::shared_ptr<CallLog> log) {
  return [log](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
    log->add(Json(argv));
    return {};
  };
}

struct ServeTransport::Impl {
  App& app;
  ServeConfig config;
  std::string token = random_token();
  int port = 0;
  httplib::Server server;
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
    server.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
    routes();
  }

  static void refuse(httplib::Response& res, int status, std::string_view why) {
    res.status = status;
    res.set_content(std::string(why), "text/plain; charset=utf-8");
  }

  bool local_authority(std::string_view value, std::string_view scheme) const {
    for (std::string_view host : {"127.0.0.1", "localhost"}) {
      if (value == fmt::format("{}{}:{}", scheme, host, port)) return true;
    }
    return false;
  }

  // Every request: this server's own Host and Origin, and the run's token.
  httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (!local_authority(req.get_header_value("Host"), "")) {
      refuse(res, 403, "forbidden: foreign host");
      return R::Handled;
    }
    if (req.has_header("Origin") && !local_authority(req.get_header_value("Origin"), "http://")) {
      refuse(res, 403, "forbidden: foreign origin");
      return R::Handled;
    }
    if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
      if (!same_secret(req.get_param_value("token"), token)) {
        refuse(res, 403, "forbidden: wrong token");
        return R::Handled;
      }
      // The token moves from the address to a cookie only this page sends back.
      res.set_header("Set-Cookie",
                     fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kCookie, token));
      res.set_redirect("/", 303);
      return R::Handled;
    }
    auto cookie = cookie_value(req.get_header_value("Cookie"), kCookie);
    if (!cookie || !same_secret(*cookie, token)) {
      refuse(res, 403, "forbidden: no token");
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
    server.Post("/ipc",
                [this](const httplib::Request& req, httplib::Response& res) { ipc(req, res); });
    if (config.test_routes) test_routes();
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const auto* file = find_embedded(config.assets, req.path);
      if (!file) return refuse(res, 404, "not found");
      res.set_content(embedded_content(*file), std::string(content_type_for(file->path)));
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
    if (!path || !scope || !scope->allows(*path)) {
      // The target as sent: still percent-encoded, so it cannot break the log line.
      log::warn(kTarget, "Refused to serve {} to the page: outside the data folder", req.target);
      return refuse(res, 403, "forbidden: outside the files the page may load");
    }
    // Opened without blocking and checked to be a plain file: a pipe or a device would hold the
    // connection forever.
    int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (fd >= 0) ::close(fd);
      return refuse(res, 404, "not found");
    }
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
    std::weak_ptr<Session> weak = session;
    session->bridge = std::make_shared<PageBridge>(app, [weak](std::string message) {
      auto s = weak.lock();
      if (!s) return;
      std::lock_guard lock(s->mutex);
      s->messages.push_back(std::move(message));
      s->wake.notify_all();
    });
    {
      std::lock_guard lock(mutex);
      if (stopping) return refuse(res, 503, "stopping");
      session->id = next_session++;
      sessions[session->id] = session;
    }
    app.attach_outlet(session->bridge);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [session](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(session->mutex);
          std::string out;
          if (!session->greeted) {
            session->greeted = true;
            out = fmt::format("event: session\ndata: {}\n\n", session->id);
          } else {
            session->wake.wait_for(lock, kKeepAlive,
                                   [&] { return !session->messages.empty() || session->closed; });
          }
          if (session->closed) return false;
          for (; !session->messages.empty(); session->messages.pop_front()) {
            out += "data: " + session->messages.front() + "\n\n";
          }
          lock.unlock();
          if (out.empty()) out = ": still here\n\n";
          return sink.write(out.data(), out.size());
        },
        [this, session](bool) { close_session(session); });
  }

  void close_session(const std::shared_ptr<Session>& session) {
    {
      std::lock_guard lock(session->mutex);
      session->closed = true;
    }
    app.detach_outlet(session->bridge);
    std::lock_guard lock(mutex);
    sessions.erase(session->id);
  }

  void ipc(const httplib::Request& req, httplib::Response& res) {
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
    bridge->receive(req.body, CallOrigin{}, [waiter](std::string answer) {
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
    server.Post("/test/emit", [this](const httplib::Request& req, httplib::Response& res) {
      Json body = Json::parse(req.body, nullptr, false);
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
    server.Get("/test/window", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(window_log->entries().dump(), "application/json");
    });
    server.Post("/test/dialog", [this](const httplib::Request& req, httplib::Response& res) {
      Json answer = Json::parse(req.body, nullptr, false);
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
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->token);
}

const std::string& ServeTransport::token() const { return impl_->token; }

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
  log::info(kTarget, "Serving the page on 127.0.0.1:{}", transport.port());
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
