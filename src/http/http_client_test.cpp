/*
 * Tests of HttpClient against FakeHttp, a local server whose handlers are registered per method
 * and path and which records every request and connection it sees. The tests cover headers,
 * request shapes and encodings, streaming sinks, redirects and their limits, stop tokens, speed
 * and deadline limits, connection reuse and concurrency, TLS trust, and the proxy decision with
 * its log lines. Each test sends through a client from make_client and then checks what the client
 * returned and what the server recorded.
 */
#include "http/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "shared/proxy_flag.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::http {
namespace {

using testing::FakeHttp;
using testing::FakeReply;

// Unwraps the result of HttpClient::build, throwing runtime_error with its error text, so a client
// that cannot be built fails the test at once instead of being dereferenced while empty.
std::unique_ptr<HttpClient> make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::build(std::move(options));
  if (!client) throw std::runtime_error(client.error());
  return std::move(*client);
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Lives for each test's whole run, so every test starts from the environment that
  // ScopedEnv::without_proxies prepares; the proxy test layers its own http_proxy on top of it.
  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
};

TEST_F(HttpClientTest, SendsTheLauncherUserAgentUnlessTheCallerSetsOne) {
  FakeHttp server;
  server.on("GET", "/ua", FakeReply::text("ok"));
  auto client = make_client();
  ASSERT_TRUE(client->send(HttpRequest::get(server.url("/ua"))));
  // The second request names its own User-Agent, which must reach the server in place of the
  // client's default.
  ASSERT_TRUE(client->send(HttpRequest::get(server.url("/ua")).with_header("User-Agent", "Own/1")));
  auto seen = server.requests_to("/ua");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("User-Agent"), "BraskApps/0.0.0");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  EXPECT_EQ(seen[1].header("User-Agent"), "Own/1");
}

TEST_F(HttpClientTest, SendsEveryRequestShapeAndReadsAnyStatus) {
  FakeHttp server;
  // One catch-all handler echoes the method, target (path and query) and body, answering 404 only
  // for /missing. Each expected body therefore spells out exactly what went over the wire; for
  // example, a DELETE with no body echoes as "DELETE /del " with a trailing space.
  server.on("*", "*", [](const testing::FakeRequest& r) {
    return FakeReply::text(r.method + " " + r.target + " " + r.body,
                           r.path == "/missing" ? 404 : 200);
  });
  auto client = make_client();
  // with_query appends to the query already in the URL: "a b&c" becomes a+b%26c and é becomes its
  // UTF-8 bytes %c3%a9. with_form instead encodes a space as %20 and & as %26. Requests without a
  // body carry no Content-Type, so their expectation is "".
  struct Case {
    HttpRequest request;
    long status;
    std::string body;
    std::string content_type;
  } cases[] = {
      {HttpRequest::get(server.url("/q?a=1")).with_query("name", "a b&c").with_query("x", "é"), 200,
       "GET /q?a=1&name=a+b%26c&x=%c3%a9 ", ""},
      {HttpRequest::post(server.url("/json")).with_json(Json{{"k", 1}}), 200,
       R"(POST /json {"k":1})", "application/json"},
      {HttpRequest::post(server.url("/form")).with_form({{"grant_type", "x y"}, {"code", "1&2"}}),
       200, "POST /form grant_type=x%20y&code=1%262", "application/x-www-form-urlencoded"},
      {HttpRequest::get(server.url("/put")).with_method("PUT").with_body("raw", "text/plain"), 200,
       "PUT /put raw", "text/plain"},
      {HttpRequest::get(server.url("/del")).with_method("DELETE"), 200, "DELETE /del ", ""},
      {HttpRequest::get(server.url("/missing")), 404, "GET /missing ", ""},
  };
  for (const auto& c : cases) {
    auto response = client->send(c.request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
    // The reply header is looked up as "content-type" although the handler sets Content-Type, so
    // the lookup must ignore case.
    EXPECT_EQ(response->header("content-type"), "text/plain");
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    // Index i ties each recorded request to its case, which holds because the server records
    // requests in the order they were sent; value_or("") covers requests that sent no
    // Content-Type.
    EXPECT_EQ(seen[i].header("Content-Type").value_or(""), cases[i].content_type) << i;
  }
  EXPECT_EQ(seen[0].query("name"), "a b&c");
  EXPECT_EQ(client->send(HttpRequest::get(server.url("/missing")))->status_text(), "404 Not Found");
}

TEST_F(HttpClientTest, StreamsTheBodyToASinkThatMayEndTheTransfer) {
  FakeHttp server;
  std::string payload(200'000, 'x');
  // Cycling a to z makes a lost, repeated or reordered piece show up as a mismatch against
  // payload, across the 20 pieces of 10,000 bytes each.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  FakeReply reply;
  reply.body = payload;
  reply.piece_size = 10'000;
  server.on("GET", "/file", reply);
  auto client = make_client();

  std::string received;
  std::set<std::optional<std::uint64_t>> lengths;
  auto response =
      client->send(HttpRequest::get(server.url("/file"))
                       .with_sink([&](const HttpResponse& head, std::string_view piece) {
                         EXPECT_EQ(head.status, 200);
                         // The set ends with a single element only if every call of the sink saw
                         // the same head carrying Content-Length 200000.
                         lengths.insert(head.content_length());
                         received += piece;
                         return true;
                       }));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(received, payload);
  // Once a sink is set, the body goes only to the sink, so the returned response keeps an empty
  // body.
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(lengths, std::set<std::optional<std::uint64_t>>{payload.size()});

  auto refused = client->send(
      HttpRequest::get(server.url("/file")).with_sink([](const HttpResponse&, std::string_view) {
        // Returning false from the sink ends the transfer, which send reports as Aborted rather
        // than as a transport failure.
        return false;
      }));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Aborted);
}

TEST_F(HttpClientTest, FollowsRedirectsOnlyOverHttpAndOnlyTenTimes) {
  FakeHttp server;
  server.on("GET", "/start", FakeReply::redirect("/end"));
  server.on("GET", "/end", FakeReply::text("arrived"));
  server.on("GET", "/to-file", FakeReply::redirect("file:///etc/hostname"));
  server.on("GET", "/to-ftp", FakeReply::redirect("ftp://127.0.0.1/x"));
  // The path is assumed to be "/hop/N": substr(5) drops "/hop/", so /hop/3 redirects to /hop/2,
  // then /hop/1, then /hop/0, which answers.
  server.on("GET", "*", [&](const testing::FakeRequest& r) {
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    int n = std::stoi(r.path.substr(5));
    return n == 0 ? FakeReply::text("done") : FakeReply::redirect("/hop/" + std::to_string(n - 1));
  });
  auto client = make_client();

  auto followed = client->send(HttpRequest::get(server.url("/start")));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->url, server.url("/end"));

  // /hop/10 needs exactly ten redirects and succeeds; /hop/11 needs eleven, one more than the
  // limit, and fails as Transport.
  EXPECT_TRUE(client->send(HttpRequest::get(server.url("/hop/10"))));
  auto too_many = client->send(HttpRequest::get(server.url("/hop/11")));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, HttpError::Kind::Transport);

  // A redirect to a file: or ftp: address is refused even though it comes from an HTTP server, and
  // a file: URL sent directly fails too.
  for (const char* path : {"/to-file", "/to-ftp"}) {
    auto refused = client->send(HttpRequest::get(server.url(path)));
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().kind, HttpError::Kind::Transport);
  }
  EXPECT_FALSE(client->send(HttpRequest::get("file:///etc/hostname")));

  // A request that may reach only the server it names takes the redirect as its answer.
  auto kept = client->send(HttpRequest::get(server.url("/start")).without_redirects());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
  // Still 1, from the first followed request, showing that without_redirects left /end untouched.
  EXPECT_EQ(server.requests_to("/end").size(), 1u);
}

TEST_F(HttpClientTest, ARequestMayNarrowWhereItsRedirectsGo) {
  FakeHttp secure(FakeHttp::Options{.tls = true});
  FakeHttp plain;
  testing::TempDir dir;
  HttpClientOptions options;
  // The client trusts the TLS server only through this CA file; the plain server needs none.
  options.ca_file = secure.write_ca_file(dir / "ca.pem");
  auto client = make_client(options);
  secure.on("POST", "/to-plain", FakeReply::redirect(plain.url("/login"), 307));
  secure.on("POST", "/to-secure", FakeReply::redirect("/login", 308));
  secure.on("POST", "/login", FakeReply::text("welcome"));
  plain.on("POST", "/login", FakeReply::text("welcome"));

  // Every request built here may follow redirects only to https addresses; 307 and 308 keep the
  // method and the body.
  auto post = [](std::string url) {
    return std::move(HttpRequest::post(std::move(url))
                         .with_body("secret", "text/plain")
                         .with_redirect_protocols("https"));
  };
  auto refused = client->send(post(secure.url("/to-plain")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Transport);
  // The refused redirect never reached the plain server, so the body "secret" was not sent over
  // plain HTTP.
  EXPECT_TRUE(plain.requests().empty());
  auto followed = client->send(post(secure.url("/to-secure")));
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->body, "welcome");
  // The body arrived at /login after the 308, so following a redirect carried the POST body along
  // with it.
  EXPECT_EQ(secure.requests_to("/login").at(0).body, "secret");
  // Without the narrowing the same redirect is followed.
  EXPECT_TRUE(
      client->send(HttpRequest::post(secure.url("/to-plain")).with_body("x", "text/plain")));
}

TEST_F(HttpClientTest, StopTokenEndsAWaitingTransfer) {
  FakeHttp server;
  server.on("GET", "/slow", FakeReply::stalling(std::string(1000, 'x'), 100));
  auto client = make_client();

  std::stop_source stop;
  // The canceller waits until the server reports the stall, so the stop is requested while the
  // transfer is waiting for data, not before it starts.
  std::thread canceller([&] {
    server.wait_for_stall();
    stop.request_stop();
  });
  auto response = client->send(HttpRequest::get(server.url("/slow")).with_stop(stop.get_token()));
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpError::Kind::Cancelled);

  // A request whose stop was asked before it started does not reach the server.
  auto before = client->send(HttpRequest::get(server.url("/slow")).with_stop(stop.get_token()));
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().kind, HttpError::Kind::Cancelled);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, SilentServerEndsTheTransferWithTheClientsText) {
  FakeHttp server;
  // The headers arrive, then nothing: curl averages the speed over a few seconds, so any bytes
  // would keep the transfer alive for that long.
  server.on("GET", "/silent", FakeReply::stalling(std::string(1000, 'x'), 0));
  HttpClientOptions options;
  // One second of low speed is enough to end the silent transfer, which keeps the test short.
  options.low_speed_time = std::chrono::seconds(1);
  auto client = make_client(options);
  auto response = client->send(HttpRequest::get(server.url("/silent")));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpError::Kind::Transport);
  EXPECT_NE(response.error().message.find("Operation too slow"), std::string::npos)
      << response.error().message;
}

TEST_F(HttpClientTest, ADrippingReplyEndsAtTheDeadlineUnlessItIsAFileDownload) {
  FakeHttp server;
  // A byte at a time: fast enough for the speed check, never done within the deadline.
  auto drip = [](size_t bytes) {
    FakeReply reply = FakeReply::text(std::string(bytes, 'x'));
    reply.piece_size = 1;
    reply.piece_delay = std::chrono::milliseconds(100);
    return reply;
  };
  server.on("GET", "/drip", drip(200));
  server.on("GET", "/file", drip(15));
  HttpClientOptions options;
  options.request_deadline = std::chrono::milliseconds(1000);
  auto client = make_client(options);
  auto response = client->send(HttpRequest::get(server.url("/drip")));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpError::Kind::Transport);
  EXPECT_NE(response.error().message.find("timed out"), std::string::npos)
      << response.error().message;

  // A file download outlasts the deadline for as long as it moves.
  std::string received;
  auto download = client->send(HttpRequest::get(server.url("/file"))
                                   .as_file_download()
                                   .with_sink([&](const HttpResponse&, std::string_view piece) {
                                     received.append(piece);
                                     return true;
                                   }));
  ASSERT_TRUE(download) << download.error().message;
  EXPECT_EQ(received, std::string(15, 'x'));
  // A default-constructed options value carries kRequestDeadline, the deadline that the test's own
  // 1000 ms stands in for.
  EXPECT_EQ(HttpClientOptions{}.request_deadline, kRequestDeadline);
}

TEST_F(HttpClientTest, ReusesConnectionsAndServesManyThreadsAtOnce) {
  FakeHttp server;
  server.on("GET", "/r", FakeReply::text("ok"));
  auto client = make_client();
  // Five sequential sends share one connection, so the server counts exactly 1.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->send(HttpRequest::get(server.url("/r"))));
  EXPECT_EQ(server.connections(), 1u);

  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto r = client->send(HttpRequest::get(server.url("/r")));
        if (r && r->body == "ok") ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 80 is 8 threads times 10 sends, every one answered "ok"; the bound of 9 connections below
  // allows the first connection plus one per thread.
  EXPECT_EQ(ok, 80);
  // Each thread holds at most one connection at a time, and returns it for reuse.
  EXPECT_LE(server.connections(), 9u);
}

TEST_F(HttpClientTest, RequestsOfManyThreadsRunAtTheSameTime) {
  FakeHttp server;
  server.on("GET", "/held", FakeReply::stalling("held", 1));
  auto client = make_client();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      auto r = client->send(HttpRequest::get(server.url("/held")));
      if (r && r->body == "held") ++ok;
    });
  }
  // All three are being answered at once before any may finish.
  ASSERT_TRUE(server.wait_for_stall(3));
  EXPECT_EQ(server.in_flight(), 3u);
  server.release_stalled();
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 3);
  // The server lets go of a request a moment after its last byte reached the client.
  EXPECT_TRUE(server.wait_for_idle());
  EXPECT_EQ(server.max_in_flight(), 3u);
}

TEST_F(HttpClientTest, BrokenAnswersAreTransportErrors) {
  FakeHttp server;
  FakeReply none;
  // One reply is dropped before it is answered, and the other is cut after 4,000 of its 10,000
  // bytes; both must be Transport errors with a message.
  none.drop = true;
  FakeReply cut;
  cut.body = std::string(10'000, 'x');
  cut.drop_after = 4'000;
  server.on("GET", "/none", none);
  server.on("GET", "/cut", cut);
  auto client = make_client();
  for (const char* path : {"/none", "/cut"}) {
    auto response = client->send(HttpRequest::get(server.url(path)));
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error().kind, HttpError::Kind::Transport) << path;
    EXPECT_FALSE(response.error().message.empty());
  }
  // The client goes on working after a broken connection.
  server.on("GET", "/fine", FakeReply::text("fine"));
  // After both broken connections, the same client still completes an ordinary request.
  EXPECT_EQ(client->send(HttpRequest::get(server.url("/fine")))->body, "fine");
}

TEST_F(HttpClientTest, TrustsTheCertificateAuthorityOfTheEndpointsFile) {
  FakeHttp server(FakeHttp::Options{.tls = true});
  server.on("GET", "/secure", FakeReply::text("secret"));
  testing::TempDir dir;

  // A client without the server's CA rejects its certificate as a Transport error.
  auto untrusted = make_client()->send(HttpRequest::get(server.url("/secure")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, HttpError::Kind::Transport);

  HttpClientOptions options;
  options.ca_file = server.write_ca_file(dir / "ca.pem");
  auto trusted = make_client(options)->send(HttpRequest::get(server.url("/secure")));
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_EQ(trusted->body, "secret");
}

TEST_F(HttpClientTest, ProxyDecisionFollowsTheFlagAndIsLogged) {
  struct Case {
    std::optional<bool> flag;
    std::vector<std::pair<log::Level, std::string>> lines;
    bool proxied;
  } cases[] = {
      {std::nullopt,
       {{log::Level::Warn,
         "Unable to determine whether to use the system proxy; using the default settings."},
        {log::Level::Info, "Using system proxy"}},
       true},
      {true, {{log::Level::Info, "Using system proxy"}}, true},
      {false, {{log::Level::Info, "Shouldn't use system proxy"}}, false},
  };
  FakeHttp server;
  server.on("GET", "/direct", FakeReply::text("direct"));
  FakeHttp proxy;
  proxy.on("*", "*", FakeReply::text("via proxy"));
  // http_proxy points at the fake proxy, so proxied requests land there and direct ones land on
  // the server.
  testing::ScopedEnv env({{"http_proxy", proxy.base_url()}});

  for (const auto& c : cases) {
    testing::LogCapture logs;
    // LogCapture is made inside the loop, so each case sees only the lines that
    // http_client_options writes for its own flag.
    auto options = http_client_options(c.flag);
    std::vector<std::pair<log::Level, std::string>> lines;
    for (const auto& r : logs.records()) {
      EXPECT_EQ(r.target, "shared");
      lines.emplace_back(r.level, r.message);
    }
    EXPECT_EQ(lines, c.lines);

    auto response = make_client(options)->send(HttpRequest::get(server.url("/direct")));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, c.proxied ? "via proxy" : "direct");
  }
  // Only the false case went direct. The proxy saw the other two, with the full URL as the request
  // target, as proxies receive it.
  EXPECT_EQ(server.requests().size(), 1u);
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_EQ(proxy.requests()[0].path, server.url("/direct"));
}

TEST_F(HttpClientTest, ProcessWideClientIsBuiltOnceAndKeepsItsFirstDecision) {
  // A fresh process: the client and the flag are process-wide.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // http_client() and the flag are process-wide, so the check runs in a child process that reports
  // success through its exit code.
  EXPECT_EXIT(
      {
        FakeHttp server;
        server.on("GET", "/x", FakeReply::text("direct"));
        FakeHttp proxy;
        proxy.on("*", "*", FakeReply::text("via proxy"));
        testing::ScopedEnv env({{"http_proxy", proxy.base_url()}});
        testing::LogCapture logs;
        std::vector<HttpClient*> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
          // Eight threads race for http_client(); every thread must get the same address.
          threads.emplace_back([&, i] { seen[i] = &http_client(); });
        }
        for (auto& t : threads) t.join();
        bool same = std::all_of(seen.begin(), seen.end(), [&](auto* c) { return c == seen[0]; });
        // The settings load comes after the first request: the client keeps the system proxy.
        shared::ProxyFlag::global().set_if_unset(false);
        auto response = http_client().send(HttpRequest::get(server.url("/x")));
        bool ok = same && logs.count(log::Level::Info, "shared", "Using system proxy") == 1 &&
                  logs.records().size() == 2 && response && response->body == "via proxy";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// 599 has no reason phrase, so only the number is given.
TEST(HttpStatusText, GivesTheStandardReasonPhrase) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(204), "204 No Content");
  EXPECT_EQ(http_status_text(599), "599");
}

TEST(HttpStatusText, StatusErrorsOnlyFrom400To599) {
  HttpResponse reply;
  reply.url = "http://127.0.0.1:1/x";
  // 399 and 600 lie just outside 400 to 599, so neither yields an error; 404 is worded as a client
  // error and 503 as a server error.
  for (long status : {200L, 304L, 399L, 600L}) {
    reply.status = status;
    EXPECT_FALSE(reply.error_for_status()) << status;
  }
  reply.status = 404;
  EXPECT_EQ(reply.error_for_status()->message,
            "HTTP status client error (404 Not Found) for url (http://127.0.0.1:1/x)");
  reply.status = 503;
  EXPECT_EQ(reply.error_for_status()->kind, HttpError::Kind::Status);
  EXPECT_EQ(reply.error_for_status()->message,
            "HTTP status server error (503 Service Unavailable) for url (http://127.0.0.1:1/x)");
}

}  // namespace
}  // namespace brask::http
