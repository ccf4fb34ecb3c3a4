#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "shell/app.hpp"
#include "shell/embedded.hpp"
#include "shell/opener.hpp"

namespace brask::shell {

// What the page had the desktop do while no desktop was there to do it: the programs the opener
// would have started, the window operations. Kept in order, for the test routes to show.
class CallLog {
 public:
  void add(Json entry);
  Json entries() const;
  // What the recording spawner answers from now on instead of success (nullopt: success), as a
  // desktop without a program for the address would.
  void set_refusal(std::optional<std::string> refusal);
  std::optional<std::string> refusal() const;

 private:
  mutable std::mutex mutex_;
  Json entries_ = Json::array();
  std::optional<std::string> refusal_;
};

// A spawner for the `Opener` that records the argument vector instead of starting a program, and
// fails with the log's refusal while one is set.
Spawner recording_spawner(std::shared_ptr<CallLog> log);

struct ServeConfig {
  std::span<const EmbeddedFile> assets;  // the page's files; "/index.html" gets the bridge
  std::string content_security_policy;
  // The routes only tests need: POST /test/emit {event, payload} emits an event, GET /test/opened
  // lists what the opener was asked to open (`opened`, filled when the opener records instead of
  // starting programs), POST /test/opener {"refuse": text or null} makes it fail, GET /test/window
  // the window operations; the desktop is then a scripted one: POST /test/dialog queues the next
  // dialog's answer (a JSON value) and GET /test/desktop lists the dialogs and clipboard writes the
  // page asked for.
  bool test_routes = false;
  std::shared_ptr<CallLog> opened;
  // A request's head and body must arrive whole within this; a client that sends them a little
  // at a time is answered 408 (or 400 while still in the head) and loses the connection.
  std::chrono::milliseconds request_deadline{std::chrono::seconds(10)};
  // A client that takes none of an answer or an event for this long loses its connection.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(5)};
};

// The bytes of messages one event stream may hold waiting for a page that does not read them,
// besides one message of any size; past it the stream is closed and its messages dropped. With at
// most 32 streams open, the messages waiting stay within 32 times this.
inline constexpr size_t kEventStreamBacklog = 4 * 1024 * 1024;

// The loopback transport (--serve), for browser tests: HTTP on 127.0.0.1 only. A random token per
// run guards everything that acts or reads the user's files. The URL printed at start carries it
// as "?token=" beside "&asset=", a second key that opens only /asset/; the bridge takes both from
// the address and sends the token as the header "Brask-Token" on every call and on the event
// stream. Neither is ever a cookie: browsers send cookies to every port of 127.0.0.1. A request
// whose Host or Origin is not this server, or whose framing is doubtful (a repeated Host, a
// length beside chunks), is refused (403, 400) and runs nothing. The page and its files hold no
// secret and need no token. The page is the embedded one, with the bridge script
// (ui/bridge/bridge.js) before its own: calls are POSTed to /ipc with the same bodies as
// --headless lines (at most 16 MiB, however framed) and answered in the response; the other
// messages of the page bridge (channel messages and their end, subscribed events) stream as
// Server-Sent Events on /events, whose first event names the page's session.
// /asset/<encoded path>?asset=<key> serves local files within the managed `AssetScope`. The core
// plugins "window" and "webview" answer for the launcher's window as configured by default; their
// calls are recorded and change nothing.
class ServeTransport {
 public:
  ServeTransport(App& app, ServeConfig config);
  ~ServeTransport();
  ServeTransport(const ServeTransport&) = delete;
  ServeTransport& operator=(const ServeTransport&) = delete;

  // Binds 127.0.0.1 on `port` (0: any free port); the error says why not.
  std::expected<void, std::string> bind(int port = 0);
  int port() const;
  // "http://127.0.0.1:<port>/?token=<token>&asset=<asset key>": the page's address.
  std::string url() const;
  const std::string& token() const;
  const std::string& asset_key() const;
  // The most bytes the event streams held waiting at one time (see kEventStreamBacklog).
  size_t backlog_high_water() const;

  // Serves until `stop` (from any thread); calls still running when it stops are answered 503.
  void serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --serve: binds, prints the page's address once on standard output, runs `on_ready`, serves until
// SIGTERM, SIGINT or SIGHUP, then gives the exit request and the exit to the app. Never part of the
// single-instance hand-over. The error is the text start-up stops with.
std::expected<void, std::string> run_serve(
    App& app, ServeConfig config,
    const std::function<std::expected<void, std::string>()>& on_ready);

}  // namespace brask::shell
