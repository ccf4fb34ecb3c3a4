// The loopback transport in the test's own process, reached with an HTTP client: who may call, what
// the page's session receives, local files, and stopping while a call runs.
#include "shell/serve.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <future>
#include <thread>

#include "shell/asset_scope.hpp"
#include "shell/dialog.hpp"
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

  explicit Served(bool test_routes = false, std::filesystem::path root = "/nonexistent") {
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
                          "plugin:event|listen", "plugin:window|minimize", "plugin:dialog|open",
                          "plugin:dialog|message"});
    app.manage(std::make_shared<AssetScope>(std::move(root)));
    transport = std::make_unique<ServeTransport>(
        app, ServeConfig{.assets = kPage,
                         .content_security_policy = "default-src 'self'",
                         .test_routes = test_routes,
                         .opened = nullptr});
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
    extra.emplace("Cookie", "brask_token=" + transport->token());
    return extra;
  }
};

std::string call(std::string_view command, const Json& args = Json::object()) {
  return Json{{"id", 1}, {"cmd", command}, {"args", args}}.dump();
}

TEST(Serve, RefusesWhatIsNotThePageAndRunsNothing) {
  Served served;
  std::string host = "127.0.0.1:" + std::to_string(served.transport->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
  };
  const Case cases[] = {
      {"no token", {}},
      {"a wrong token", {{"Cookie", "brask_token=" + std::string(64, '0')}}},
      {"a shorter token", {{"Cookie", "brask_token=" + served.transport->token().substr(1)}}},
      {"a foreign host", served.own({{"Host", "attacker.example"}})},
      {"our host name on another port", served.own({{"Host", "localhost:1"}})},
      {"a foreign origin", served.own({{"Origin", "http://attacker.example"}})},
      {"another scheme's origin", served.own({{"Origin", "https://" + host}})},
  };
  auto client = served.client();
  for (const auto& c : cases) {
    auto res = client.Post("/ipc", c.headers, call("plugin:test|count"), "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 403) << c.what;
    EXPECT_EQ(client.Get("/", c.headers)->status, 403) << c.what;
  }
  EXPECT_EQ(served.runs, 0);

  auto res = client.Post("/ipc", served.own({{"Origin", "http://" + host}}),
                         call("plugin:test|count"), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(Json::parse(res->body), (Json{{"id", 1}, {"ok", true}, {"value", 1}}));
}

TEST(Serve, TheAddressTokenBecomesACookieAndThePageGetsTheBridge) {
  Served served;
  auto client = served.client();
  EXPECT_EQ(client.Get("/?token=" + std::string(64, 'a'))->status, 403);
  auto res = client.Get("/?token=" + served.transport->token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  EXPECT_EQ(res->get_header_value("Set-Cookie"),
            "brask_token=" + served.transport->token() + "; Path=/; HttpOnly; SameSite=Strict");

  auto page = client.Get("/", served.own());
  ASSERT_TRUE(page);
  EXPECT_EQ(
      page->body,
      "<html><head><script src=\"/__brask/bridge.js\"></script><title>t</title></head></html>");
  EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "default-src 'self'");
  EXPECT_EQ(client.Get("/__brask/bridge.js", served.own())->body, bridge_script());
  EXPECT_EQ(client.Get("/assets/app.js", served.own())->body, "console.log(1)");
  EXPECT_EQ(client.Get("/assets/none.js", served.own())->status, 404);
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
