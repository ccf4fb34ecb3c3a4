// The loopback transport in the test's own process, reached with an HTTP client: who may call, what
// the page's session receives, local files, and stopping while a call runs.
#include "shell/serve.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <future>
#include <thread>

#include "shell/asset_scope.hpp"
#include "shell/dialog.hpp"
#include "shell/page_bridge.hpp"
#include "shell/services.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::shell {
namespace {

using namespace std::chrono_literals;

constexpr EmbeddedFile kPage[] = {
    {"/index.html", "<html><head><title>t</title></head></html>", false, 42},
    {"/assets/app.js", "console.log(1)", false, 14},
};

// A transport serving on its own thread, over an app with a few commands of its own.
struct Served {
  App app;
  std::atomic<int> runs{0};
  std::atomic<bool> blocking{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::unique_ptr<ServeTransport> transport;
  std::thread thread;

  explicit Served(bool test_routes = false, std::filesystem::path root = "/nonexistent",
                  std::chrono::milliseconds request_deadline = std::chrono::seconds(10),
                  std::chrono::milliseconds write_timeout = std::chrono::seconds(5)) {
    Plugin plugin;
    plugin.name = "test";
    plugin.commands = {
        {"count", Command::Mode::sync,
         [this](Context&, const Args&) -> Answer { return Json(++runs); }},
        // Three messages on its channel, then the answer.
        {"stream", Command::Mode::async,
         [](Context&, const Args& args) -> Answer {
           auto channel = args.channel("onProgress");
           for (int i = 0; i < 3; ++i) channel.send(Json(i));
           return Json("done");
         }},
        {"block", Command::Mode::async,
         [this](Context&, const Args&) -> Answer {
           blocking = true;
           released.wait();
           return Json();
         }},
    };
    app.register_plugin(std::move(plugin));
    app.register_plugin(make_dialog_service());
    app.register_core_plugin(make_event_service());
    app.set_capabilities({"plugin:test|count", "plugin:test|stream", "plugin:test|block",
                          "plugin:event|listen", "plugin:event|emit", "plugin:window|minimize",
                          "plugin:dialog|open", "plugin:dialog|message"});
    app.manage(std::make_shared<AssetScope>(std::move(root)));
    transport = std::make_unique<ServeTransport>(
        app, ServeConfig{.assets = kPage,
                         .content_security_policy = "default-src 'self'",
                         .test_routes = test_routes,
                         .opened = nullptr,
                         .request_deadline = request_deadline,
                         .write_timeout = write_timeout});
    EXPECT_TRUE(transport->bind());
    thread = std::thread([this] { transport->serve(); });
  }
  ~Served() {
    release.set_value();
    transport->stop();
    thread.join();
    app.runtime().wait_idle();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", transport->port());
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers own(httplib::Headers extra = {}) const {
    extra.emplace("Brask-Token", transport->token());
    return extra;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(transport->port()); }
};

// A connection that sends exactly the bytes given: requests no client library would make.
class RawConnection {
 public:
  explicit RawConnection(int port, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Whether the server took all of it.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }
  // What the server sent before it closed the connection or fell silent for 10 s.
  std::string read_all() {
    std::string out;
    while (wait_readable(10'000)) {
      char buffer[4096];
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      out.append(buffer, static_cast<size_t>(got));
    }
    return out;
  }
  // What the server sent up to and with `marker`.
  std::string read_until(std::string_view marker) {
    std::string out;
    while (out.find(marker) == std::string::npos && wait_readable(10'000)) {
      char c;
      if (::recv(fd_, &c, 1, 0) != 1) break;
      out.push_back(c);
    }
    return out;
  }
  bool wait_readable(int milliseconds) {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
  }

 private:
  int fd_;
};

// The status of the answer in `response`, 0 when there is none.
int status_of(std::string_view response) {
  if (!response.starts_with("HTTP/1.1 ") || response.size() < 12) return 0;
  return std::atoi(std::string(response.substr(9, 3)).c_str());
}

std::string call(std::string_view command, const Json& args = Json::object()) {
  return Json{{"id", 1}, {"cmd", command}, {"args", args}}.dump();
}

TEST(Serve, RefusesWhatIsNotThePageAndRunsNothing) {
  Served served;
  std::string host = served.host();
  struct Case {
    const char* what;
    httplib::Headers headers;
    bool page_too;  // the page itself is refused as well: it is not this server that is asked
  };
  const Case cases[] = {
      {"no token", {}, false},
      {"a wrong token", {{"Brask-Token", std::string(64, '0')}}, false},
      {"a shorter token", {{"Brask-Token", served.transport->token().substr(1)}}, false},
      {"the asset key", {{"Brask-Token", served.transport->asset_key()}}, false},
      // Browsers send cookies to every port of the address: one is never a token.
      {"the token in a cookie", {{"Cookie", "brask_token=" + served.transport->token()}}, false},
      {"a foreign host", served.own({{"Host", "attacker.example"}}), true},
      {"our host name on another port", served.own({{"Host", "localhost:1"}}), true},
      {"a foreign origin", served.own({{"Origin", "http://attacker.example"}}), true},
      {"another scheme's origin", served.own({{"Origin", "https://" + host}}), true},
  };
  auto client = served.client();
  for (const auto& c : cases) {
    auto res = client.Post("/ipc", c.headers, call("plugin:test|count"), "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
    EXPECT_EQ(client.Get("/events", c.headers)->status, 403) << c.what;
    EXPECT_EQ(client.Get("/", c.headers)->status, c.page_too ? 403 : 200) << c.what;
  }
  EXPECT_EQ(served.runs, 0);

  auto res = client.Post("/ipc", served.own({{"Origin", "http://" + host}}),
                         call("plugin:test|count"), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(Json::parse(res->body), (Json{{"id", 1}, {"ok", true}, {"value", 1}}));
}

// The token reaches the page in its address and stays with the page: no cookie, no redirect, and
// no Referer takes it anywhere.
TEST(Serve, ThePageIsServedFromItsAddressWithoutACookie) {
  Served served;
  auto client = served.client();
  EXPECT_EQ(client.Get("/?token=" + std::string(64, 'a'))->status, 403);
  auto res = client.Get(served.transport->url().substr(("http://" + served.host()).size()));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->has_header("Set-Cookie"));
  EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(
      res->body,
      "<html><head><script src=\"/__brask/bridge.js\"></script><title>t</title></head></html>");
  EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'self'");
  // A reload has no token in its address: the page and its files hold no secret.
  EXPECT_EQ(client.Get("/")->body, res->body);
  EXPECT_EQ(client.Get("/__brask/bridge.js")->body, bridge_script());
  EXPECT_EQ(client.Get("/assets/app.js")->body, "console.log(1)");
  EXPECT_EQ(client.Get("/assets/none.js")->status, 404);
}

TEST(Serve, CallsAnswerAsHeadlessLinesDo) {
  Served served;
  auto client = served.client();
  auto bad = client.Post("/ipc", served.own(), "{\"id\": 5, \"args\": {}}", "application/json");
  EXPECT_EQ(Json::parse(bad->body)["id"], 5);
  EXPECT_FALSE(Json::parse(bad->body)["ok"].get<bool>());
  auto refused = client.Post("/ipc", served.own(), call("plugin:test|other"), "application/json");
  EXPECT_EQ(Json::parse(refused->body)["error"], "Command plugin:test|other not allowed by ACL");
}

// The page's session: channel messages, their end and subscribed events arrive on /events.
TEST(Serve, APageSessionReceivesItsChannelsAndEvents) {
  Served served;
  std::mutex mutex;
  std::string stream;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto client = served.client();
    client.Get("/events", served.own(), [&](const char* data, size_t length) {
      std::lock_guard lock(mutex);
      stream.append(data, length);
      return !done;
    });
  });
  auto text = [&] {
    std::lock_guard lock(mutex);
    return stream;
  };
  ASSERT_TRUE(testing::eventually([&] { return text().find("\n\n") != std::string::npos; }));
  EXPECT_EQ(text(), "event: session\ndata: 1\n\n");

  auto client = served.client();
  auto session = served.own({{"Brask-Session", "1"}});
  auto answer =
      client.Post("/ipc", session, call("plugin:test|stream", {{"onProgress", "__CHANNEL__:9"}}),
                  "application/json");
  EXPECT_EQ(Json::parse(answer->body)["value"], "done");
  auto listened =
      client.Post("/ipc", session,
                  call("plugin:event|listen",
                       {{"event", "test://e"}, {"target", {{"kind", "Any"}}}, {"handler", 4}}),
                  "application/json");
  ASSERT_TRUE(listened);
  served.app.emit("test://e", Json("payload"));
  served.app.emit("test://other", Json("not subscribed"));

  std::string expected =
      "event: session\ndata: 1\n\n"
      "data: {\"callback\":9,\"payload\":{\"index\":0,\"message\":0}}\n\n"
      "data: {\"callback\":9,\"payload\":{\"index\":1,\"message\":1}}\n\n"
      "data: {\"callback\":9,\"payload\":{\"index\":2,\"message\":2}}\n\n"
      "data: {\"callback\":9,\"payload\":{\"index\":3,\"end\":true}}\n\n";
  ASSERT_TRUE(testing::eventually([&] {
    return text().find("\"event\":\"test://e\"") != std::string::npos;
  })) << text();
  EXPECT_EQ(text().substr(0, expected.size()), expected);
  EXPECT_EQ(text().find("not subscribed"), std::string::npos);
  done = true;
  served.app.emit("test://e", Json("wake the reader"));
  reader.join();
}

TEST(Serve, LocalFilesOnlyFromTheScopeAndOnlyPlainFiles) {
  testing::TempDir dir;
  auto root = dir / "root";
  std::filesystem::create_directories(root);
  std::ofstream(root / "bg.png") << "picture";
  ::mkfifo((root / "pipe").c_str(), 0600);
  std::ofstream(dir / "secret") << "secret";
  Served served(false, root);
  auto client = served.client();
  // As the page writes them: the whole path percent-encoded.
  auto url = [](const std::filesystem::path& path) {
    std::string out = "/asset/";
    for (unsigned char c : path.string()) {
      out += std::isalnum(c) || c == '.' || c == '-' || c == '_'
                 ? std::string(1, static_cast<char>(c))
                 : fmt::format("%{:02X}", c);
    }
    return out;
  };
  auto picture = client.Get(url(root / "bg.png"), served.own());
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body, "picture");
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(client.Get(url(dir / "secret"), served.own())->status, 403);
  EXPECT_EQ(client.Get(url(root / ".." / "secret"), served.own())->status, 403);
  EXPECT_EQ(client.Get("/asset/etc/passwd", served.own())->status, 403);
  EXPECT_EQ(client.Get(url(root / "pipe"), served.own())->status, 404);
  // The asset key in the address opens the same files, as a picture's URL must.
  auto by_key = client.Get(url(root / "bg.png") + "?asset=" + served.transport->asset_key());
  EXPECT_EQ(by_key->status, 200);
  EXPECT_EQ(by_key->body, "picture");
  EXPECT_EQ(by_key->get_header_value("Content-Security-Policy"), "default-src 'none'; sandbox");
  EXPECT_EQ(client.Get(url(root / "bg.png"))->status, 403);
  EXPECT_EQ(client.Get(url(root / "bg.png") + "?asset=" + served.transport->token())->status, 403);
}

// A file of the data folder swapped back and forth for a link to a file outside while the page
// loads it: every answer is the file or a refusal, never what the link points at.
TEST(Serve, AFileSwappedForALinkNeverServesWhatLiesOutside) {
  testing::TempDir dir;
  auto root = dir / "root";
  std::filesystem::create_directories(root);
  std::ofstream(dir / "secret") << "secret";
  std::ofstream(root / "bg.png") << "plain";
  std::filesystem::create_symlink(dir / "secret", root / "link");
  Served served(false, root);
  std::atomic<bool> done{false};
  std::thread flipper([&] {
    // One rename swaps the two names, so the path is always there: now a file, now a link.
    while (!done) {
      ::renameat2(AT_FDCWD, (root / "link").c_str(), AT_FDCWD, (root / "bg.png").c_str(),
                  RENAME_EXCHANGE);
    }
  });
  std::string target = "/asset/" + httplib::detail::encode_query_param((root / "bg.png").string());
  auto client = served.client();
  int plain = 0;
  int outside = 0;
  for (int i = 0; i < 3000 && outside == 0; ++i) {
    auto res = client.Get(target, served.own());
    if (!res) break;
    if (res->body == "secret") {
      ++outside;
    } else if (res->status == 200) {
      EXPECT_EQ(res->body, "plain");
      ++plain;
    } else {
      // The link is followed, and what it leads to is no picture: refused as a file outside.
      EXPECT_EQ(res->status, 403);
    }
  }
  done = true;
  flipper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(plain, 0);
}

// Requests whose end cannot be told for sure, or that carry what a page never sends, are
// answered with an error before any body is read, and the connection ends with them.
TEST(Serve, RefusesRequestsWhoseFramingIsInDoubt) {
  Served served;
  std::string body = call("plugin:test|count");
  auto head = [&](std::string method, const std::string& extra) {
    return method + " /ipc HTTP/1.1\r\nHost: " + served.host() +
           "\r\nBrask-Token: " + served.transport->token() + "\r\n" + extra;
  };
  std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  std::string chunked = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", body.size(), body);
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"a second Host after ours",
       head("POST", "Host: attacker.example\r\n" + length + "\r\n") + body, 400},
      {"a second token", head("POST", "Brask-Token: x\r\n" + length + "\r\n") + body, 400},
      {"a length beside chunks",
       head("POST", length + "Transfer-Encoding: chunked\r\n\r\n") + chunked, 400},
      {"chunks beside a length",
       head("POST", "Transfer-Encoding: chunked\r\n" + length + "\r\n") + chunked, 400},
      {"two lengths", head("POST", length + length + "\r\n") + body, 400},
      {"a coding besides chunks",
       head("POST", "Transfer-Encoding: gzip, chunked\r\n\r\n") + chunked, 400},
      {"a length that is no number", head("POST", "Content-Length: 0x10\r\n\r\n") + body, 400},
      {"a body without a length", head("POST", "\r\n") + body, 411},
      {"a length past the cap", head("POST", "Content-Length: 99999999999\r\n\r\n"), 413},
      {"a GET with a body", head("GET", length + "\r\n") + body, 400},
      {"another method", head("PUT", length + "\r\n") + body, 405},
  };
  for (const auto& c : cases) {
    RawConnection connection(served.transport->port());
    connection.send(c.request);
    auto response = connection.read_all();
    EXPECT_EQ(status_of(response), c.status) << c.what << "\n" << response;
    EXPECT_NE(response.find("Connection: close"), std::string::npos) << c.what;
  }
  EXPECT_EQ(served.runs, 0);

  // The same call framed plainly, either way, runs.
  for (const auto& request : {head("POST", length + "\r\n") + body,
                              head("POST", "Transfer-Encoding: chunked\r\n\r\n") + chunked}) {
    RawConnection connection(served.transport->port());
    connection.send(request);
    EXPECT_EQ(status_of(connection.read_until("\r\n\r\n")), 200) << request;
  }
  EXPECT_EQ(served.runs, 2);
}

// The highest resident size of this process, in bytes; `restart` first lowers that mark to the
// current size where the system allows.
size_t peak_resident_bytes(bool restart = false) {
  if (restart) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A chunked call body is held to the same cap as a declared one: the reading stops there, so
// the launcher never holds much more than the cap, and the call does not run.
TEST(Serve, AChunkedBodyStopsAtTheCap) {
  Served served;
  size_t before = peak_resident_bytes(true);
  RawConnection connection(served.transport->port());
  connection.send("POST /ipc HTTP/1.1\r\nHost: " + served.host() + "\r\nBrask-Token: " +
                  served.transport->token() + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kTotal = 200 * kChunk;
  std::atomic<size_t> sent{0};
  std::thread sender([&] {
    std::string chunk = fmt::format("{:x}\r\n{}\r\n", kChunk, std::string(kChunk, ' '));
    while (sent < kTotal && connection.send(chunk)) sent += kChunk;
    connection.send("0\r\n\r\n");
  });
  auto response = connection.read_all();
  sender.join();
  EXPECT_EQ(status_of(response), 413) << response;
  // What the launcher read, what it read away after answering, and what the sockets buffer.
  EXPECT_LT(sent, 48 * kChunk);
  EXPECT_LT(peak_resident_bytes() - before, 96 * kChunk);
  EXPECT_EQ(served.runs, 0);
}

// A request sent a byte at a time is cut off at the deadline, in its body as in its head,
// instead of holding its connection for as long as the client likes.
TEST(Serve, ARequestDrippedPastTheDeadlineIsCutOff) {
  Served served(false, "/nonexistent", std::chrono::milliseconds(300));
  std::string body(200, ' ');
  std::string head = "POST /ipc HTTP/1.1\r\nHost: " + served.host() +
                     "\r\nBrask-Token: " + served.transport->token() +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  struct Case {
    const char* what;
    size_t sent_at_once;  // the rest follows a byte every 50 ms, far slower than the deadline
    int status;           // of the answer, if there is one
  };
  const Case cases[] = {
      {"the body", head.size(), 408},
      {"the head", 0, 400},
  };
  std::string whole = head + body;
  for (const auto& c : cases) {
    RawConnection connection(served.transport->port());
    connection.send(std::string_view(whole).substr(0, c.sent_at_once));
    size_t sent = c.sent_at_once;
    while (sent < whole.size() && !connection.wait_readable(50)) {
      if (!connection.send(std::string_view(whole).substr(sent, 1))) break;
      ++sent;
    }
    EXPECT_LT(sent, whole.size()) << c.what;
    auto response = connection.read_all();
    if (!response.empty()) {
      EXPECT_EQ(status_of(response), c.status) << c.what << "\n" << response;
    }
  }
  EXPECT_EQ(served.runs, 0);
}

// Pages that stop reading their event streams while big events keep coming: each stream holds at
// most its backlog and is dropped past it.
TEST(Serve, EventStreamsNeverReadHoldNoMoreThanTheirBacklog) {
  // Only the backlog drops a stream here, not a write that waits too long.
  Served served(false, "/nonexistent", std::chrono::seconds(10), std::chrono::minutes(5));
  constexpr size_t kStreams = 20;
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (size_t i = 0; i < kStreams; ++i) {
    auto stream = std::make_unique<RawConnection>(served.transport->port(), 4096);
    stream->send("GET /events HTTP/1.1\r\nHost: " + served.host() +
                 "\r\nBrask-Token: " + served.transport->token() + "\r\n\r\n");
    auto greeting = stream->read_until("\n\n");
    auto at = greeting.find("data: ");
    ASSERT_NE(at, std::string::npos) << greeting;
    std::string session = greeting.substr(at + 6, greeting.size() - at - 8);
    auto listened = served.client().Post(
        "/ipc", served.own({{"Brask-Session", session}}),
        call("plugin:event|listen",
             {{"event", "test://big"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}),
        "application/json");
    ASSERT_TRUE(listened && listened->status == 200);
    streams.push_back(std::move(stream));
  }
  // Ten times a stream's backlog: without the bound every stream would hold several times it, far
  // past what the kernel's buffers take in.
  constexpr size_t kEvents = 10 * (kEventStreamBacklog >> 20);
  const Json megabyte(std::string(1 << 20, 'x'));
  for (size_t i = 0; i < kEvents; ++i) {
    served.app.emit("test://big", megabyte);
    ASSERT_LE(served.transport->backlog_high_water(), kStreams * kEventStreamBacklog)
        << "after " << i + 1 << " events";
  }
  EXPECT_GT(served.transport->backlog_high_water(), kEventStreamBacklog);
  // Read at last, each stream holds far fewer than the events sent, then ends.
  for (auto& stream : streams) EXPECT_LT(stream->read_all().size(), (kEvents / 2) << 20);
}

// A page that fills its listener table on one event and emits a megabyte to it while nobody reads
// its stream: the calls are answered at once (the emit stops once the stream is dropped) and the
// transport stops promptly; a payload past the cap is refused.
TEST(Serve, AFullListenerTableAndABigEmitAreAnsweredPromptly) {
  Served served;
  RawConnection stream(served.transport->port(), 4096);
  stream.send("GET /events HTTP/1.1\r\nHost: " + served.host() +
              "\r\nBrask-Token: " + served.transport->token() + "\r\n\r\n");
  auto greeting = stream.read_until("\n\n");
  auto at = greeting.find("data: ");
  ASSERT_NE(at, std::string::npos) << greeting;
  auto session = served.own({{"Brask-Session", greeting.substr(at + 6, greeting.size() - at - 8)}});
  auto client = served.client();
  auto post = [&](const std::string& command, const Json& args) {
    auto res = client.Post("/ipc", session, call(command, args), "application/json");
    return res ? Json::parse(res->body) : Json();
  };
  Json listen = {{"event", "test://big"}, {"target", {{"kind", "Any"}}}, {"handler", 1}};
  for (size_t i = 0; i < PageBridge::kMaxListenersPerEvent; ++i) {
    ASSERT_EQ(post("plugin:event|listen", listen)["ok"], true) << i;
  }
  EXPECT_EQ(post("plugin:event|listen", listen)["error"],
            "Too many listeners of the event `test://big`: at most 256 at a time; unlisten first");

  auto emitted =
      post("plugin:event|emit", {{"event", "test://big"}, {"payload", std::string(1 << 20, 'x')}});
  EXPECT_EQ(emitted["ok"], true) << emitted.dump().substr(0, 200);
  // The stream fell behind and was dropped: no more than its backlog was ever held for it.
  EXPECT_LE(served.transport->backlog_high_water(), kEventStreamBacklog + (2u << 20));
  EXPECT_EQ(post("plugin:test|count", Json::object())["value"], 1);

  auto refused = post("plugin:event|emit",
                      {{"event", "test://big"}, {"payload", std::string(kMaxEmitPayload, 'x')}});
  EXPECT_EQ(refused["error"], "invalid args `payload` for command `emit`: the payload is " +
                                  std::to_string(kMaxEmitPayload + 2) +
                                  " bytes as JSON; an event carries at most " +
                                  std::to_string(kMaxEmitPayload) + " bytes");
}

TEST(Serve, TestRoutesOnlyWithTheirFlag) {
  {
    Served served(false);
    EXPECT_EQ(served.client().Get("/test/window", served.own())->status, 404);
    EXPECT_EQ(served.client().Post("/test/emit", served.own(), "{}", "application/json")->status,
              404);
  }
  Served served(true);
  auto client = served.client();
  client.Post("/ipc", served.own(), call("plugin:window|minimize"), "application/json");
  EXPECT_EQ(Json::parse(client.Get("/test/window", served.own())->body),
            Json::parse(R"([{"command": "minimize", "args": {}}])"));
  EXPECT_EQ(client.Post("/test/emit", served.own(), "[]", "application/json")->status, 400);
}

TEST(Serve, DialogsAnswerWhatTheTestQueuedAndAreRecorded) {
  auto answer = [](httplib::Client& client, const Served& served, const Json& args,
                   std::string_view command) {
    auto res = client.Post("/ipc", served.own(), call(command, args), "application/json");
    return Json::parse(res->body);
  };
  Json open = {{"options",
                {{"title", "Pick"}, {"filters", {{{"name", "Images"}, {"extensions", {"png"}}}}}}}};
  {
    Served served(false);
    auto client = served.client();
    EXPECT_EQ(answer(client, served, open, "plugin:dialog|open")["error"],
              "No window to show the dialog on");
    EXPECT_EQ(client.Post("/test/dialog", served.own(), "null", "application/json")->status, 404);
  }
  Served served(true);
  auto client = served.client();
  // Nothing queued: the person cancelled.
  EXPECT_EQ(answer(client, served, open, "plugin:dialog|open")["value"], Json());
  EXPECT_EQ(answer(client, served, {{"message", "Sure?"}}, "plugin:dialog|message")["value"],
            false);
  for (const char* queued : {R"("/tmp/picked.png")", "true"}) {
    EXPECT_EQ(client.Post("/test/dialog", served.own(), queued, "application/json")->status, 200);
  }
  EXPECT_EQ(answer(client, served, open, "plugin:dialog|open")["value"], "/tmp/picked.png");
  EXPECT_EQ(answer(client, served, {{"message", "Sure?"}, {"kind", "warning"}},
                   "plugin:dialog|message")["value"],
            true);
  EXPECT_EQ(client.Post("/test/dialog", served.own(), "{oops", "application/json")->status, 400);

  auto seen = Json::parse(client.Get("/test/desktop", served.own())->body);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0]["dialog"], "open");
  EXPECT_EQ(seen[0]["options"]["title"], "Pick");
  EXPECT_EQ(seen[0]["options"]["filters"],
            Json::parse(R"([{"name":"Images","extensions":["png"]}])"));
  EXPECT_EQ(seen[3],
            Json::parse(R"({"dialog":"message","message":"Sure?","title":null,"kind":"warning"})"));
}

TEST(Serve, StoppingAnswersCallsStillRunning) {
  Served served;
  auto running = std::async(std::launch::async, [&] {
    return served.client().Post("/ipc", served.own(), call("plugin:test|block"),
                                "application/json");
  });
  ASSERT_TRUE(testing::eventually([&] { return served.blocking.load(); }));
  served.transport->stop();
  auto res = running.get();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
}

}  // namespace
}  // namespace brask::shell
