/*
 * Tests PageBridge against an App with a probe plugin (echo and count) and the event service, and
 * parses each text the bridge sends back into sent. They cover answers matched by id, refusals,
 * the nesting limit, channel numbering and its end message, event delivery until unlisten, the
 * listener caps, and how close stops an event partway.
 */
#include "shell/page_bridge.hpp"

#include <gtest/gtest.h>

#include "shell/protocol.hpp"
#include "shell/services.hpp"

namespace brask::shell {
namespace {

// A bridge whose messages to the page are collected; every call here is synchronous.
struct PageBridgeTest : ::testing::Test {
  void SetUp() override {
    Plugin probe;
    probe.name = "probe";
    probe.commands = {
        {"echo", Command::Mode::sync,
         [](Context&, const Args& args) -> Answer { return args.required<Json>("value"); }},
        {"count", Command::Mode::sync,
         [](Context&, const Args& args) -> Answer {
           auto channel = args.channel("onProgress");
           for (int i = 1; i <= 3; ++i) channel.send(Json{{"step", i}});
           return Json("done");
         }},
    };
    app.register_plugin(probe);
    app.register_core_plugin(make_event_service());
    // Only these four commands are granted, so plugin:probe|secret is refused by the ACL.
    app.set_capabilities({"plugin:probe|echo", "plugin:probe|count", "plugin:event|listen",
                          "plugin:event|unlisten"});
    // Json::parse throws on a text that is not JSON, so every message the bridge sends has to be
    // one.
    bridge = std::make_shared<PageBridge>(
        app, [this](std::string m) { sent.push_back(Json::parse(m)); });
    app.attach_outlet(bridge);
  }
  void TearDown() override { app.detach_outlet(bridge); }

  // The default origin is the one allowed; window main when not embedded, and window other when
  // embedded, are both refused.
  void call(const Json& request, CallOrigin origin = {}) {
    bridge->receive(request.dump(), origin);
  }

  App app;
  std::shared_ptr<PageBridge> bridge;
  std::vector<Json> sent;
};

TEST_F(PageBridgeTest, AnswersCallsAndRefusalsById) {
  call({{"id", 7}, {"cmd", "plugin:probe|echo"}, {"args", {{"value", {1, "two"}}}}});
  call({{"id", 8}, {"cmd", "plugin:probe|secret"}, {"args", Json::object()}});
  call({{"id", 9}, {"cmd", "plugin:probe|echo"}, {"args", {{"value", 1}}}},
       {.window = "main", .embedded_page = false});
  call({{"id", 10}, {"cmd", "plugin:probe|echo"}, {"args", {{"value", 1}}}},
       {.window = "other", .embedded_page = true});
  // No id reads in this text, so its refusal carries a null id.
  bridge->receive("not json", {});
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], (Json{{"id", 7}, {"ok", true}, {"value", {1, "two"}}}));
  EXPECT_EQ(sent[1], (Json{{"id", 8},
                           {"ok", false},
                           {"error", "Command plugin:probe|secret not allowed by ACL"}}));
  EXPECT_EQ(sent[2]["error"], "Command plugin:probe|echo not allowed by ACL");
  EXPECT_EQ(sent[3]["error"], "Command plugin:probe|echo not allowed by ACL");
  EXPECT_EQ(sent[4]["ok"], false);
  EXPECT_EQ(sent[4]["id"], nullptr);
}

TEST_F(PageBridgeTest, RefusesRequestsNestedTooDeeply) {
  // Copying or reading a value this deep would recurse once per level and overflow the stack.
  auto nested = [](size_t depth) {
    return std::string(depth, '[') + "\"x\"" + std::string(depth, ']');
  };
  // 100 levels is below the parser's limit of 128 and is answered; 200000 levels is refused with
  // kInvalidRequest, while its id 2 is still found.
  bridge->receive(R"({"id":1,"cmd":"plugin:probe|echo","args":{"value":)" + nested(100) + "}}", {});
  bridge->receive(R"({"id":2,"cmd":"plugin:probe|echo","args":{"value":)" + nested(200000) + "}}",
                  {});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["ok"], true);
  EXPECT_EQ(sent[1], (Json{{"id", 2}, {"ok", false}, {"error", kInvalidRequest}}));
}

TEST_F(PageBridgeTest, ChannelMessagesAreNumberedAndEndAfterTheAnswer) {
  call({{"id", 1}, {"cmd", "plugin:probe|count"}, {"args", {{"onProgress", "__CHANNEL__:42"}}}});
  // Three channel messages, then the answer, then the end message: five in all, with the end after
  // the answer.
  ASSERT_EQ(sent.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i], (Json{{"callback", 42},
                             {"payload", {{"index", i}, {"message", {{"step", i + 1}}}}}}));
  }
  EXPECT_EQ(sent[3], (Json{{"id", 1}, {"ok", true}, {"value", "done"}}));
  EXPECT_EQ(sent[4], (Json{{"callback", 42}, {"payload", {{"index", 3}, {"end", true}}}}));
  // A new call on a reused number starts again at 0.
  sent.clear();
  call({{"id", 2}, {"cmd", "plugin:probe|count"}, {"args", {{"onProgress", "__CHANNEL__:42"}}}});
  // The end message erased the counter for 42, so the numbering starts again.
  EXPECT_EQ(sent[0]["payload"]["index"], 0);
}

TEST_F(PageBridgeTest, EventsReachSubscribedHandlersUntilUnlisten) {
  app.emit("deep-link://new-url", Json::array({"x"}));
  EXPECT_TRUE(sent.empty()) << "nobody listens yet";
  call({{"id", 1},
        {"cmd", "plugin:event|listen"},
        {"args",
         {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}, {"handler", 5}}}});
  call({{"id", 2},
        {"cmd", "plugin:event|listen"},
        {"args", {{"event", "bad event!"}, {"target", {{"kind", "Any"}}}, {"handler", 6}}}});
  ASSERT_EQ(sent.size(), 2u);
  // The listen answer's value is the listener id that event messages carry and that unlisten
  // takes.
  auto event_id = sent[0]["value"];
  // The bad name is refused by the event service's argument check, and no listener is added for
  // it.
  EXPECT_EQ(sent[1]["error"],
            "invalid args `event` for command `listen`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`.");
  sent.clear();
  app.emit("deep-link://new-url", Json::array({"brask-launcher://a"}));
  app.emit("log://log", Json{{"message", "m"}, {"level", 3}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Json{{"callback", 5},
                           {"payload",
                            {{"event", "deep-link://new-url"},
                             {"id", event_id},
                             {"payload", Json::array({"brask-launcher://a"})}}}}));
  sent.clear();
  call({{"id", 3},
        {"cmd", "plugin:event|unlisten"},
        {"args", {{"event", "deep-link://new-url"}, {"eventId", event_id}}}});
  app.emit("deep-link://new-url", Json::array({"brask-launcher://b"}));
  ASSERT_EQ(sent.size(), 1u);
  // After unlisten the emit sends nothing; the one message is the answer to call 3.
  EXPECT_EQ(sent[0]["id"], 3);
}

// A page that subscribes without end: each event and the page as a whole have a cap, refused
// with its reason; an unlisten frees the place again.
TEST_F(PageBridgeTest, ListenersHaveCapsWithTheirReason) {
  size_t taken = 0;
  std::string refused;
  std::uint64_t first = 0;
  for (int i = 0; i < 10'000; ++i) {
    // Of 10000 attempts on one event only the first 256 succeed; every later one fails the
    // per-event cap and leaves its text in refused.
    auto id = bridge->listen("test://one", 1);
    if (!id) {
      refused = id.error();
      continue;
    }
    if (taken++ == 0) first = *id;
  }
  EXPECT_EQ(taken, PageBridge::kMaxListenersPerEvent);
  EXPECT_EQ(refused,
            "Too many listeners of the event `test://one`: at most 256 at a time; unlisten first");
  // Distinct event names fill the remaining 4096 - 256 = 3840 places, none of them near its own
  // cap.
  for (size_t i = 0; taken < PageBridge::kMaxListeners; ++i, ++taken) {
    ASSERT_TRUE(bridge->listen("test://n" + std::to_string(i), 1)) << taken;
  }
  // Through the command, the refusal is the answer.
  call({{"id", 1},
        {"cmd", "plugin:event|listen"},
        {"args", {{"event", "test://more"}, {"target", {{"kind", "Any"}}}, {"handler", 2}}}});
  EXPECT_EQ(sent.back()["error"],
            "Too many event listeners on this page: at most 4096 at a time; unlisten first");
  bridge->unlisten("test://one", first);
  EXPECT_TRUE(bridge->listen("test://more", 1));
  EXPECT_FALSE(bridge->listen("test://more", 1));
}

// An event to many handlers stops at the next handler once the page behind the bridge is gone.
TEST_F(PageBridgeTest, AnEventStopsAtTheNextHandlerOnceTheBridgeIsClosed) {
  size_t delivered = 0;
  std::shared_ptr<PageBridge> page;
  // This bridge is never attached to the App; page is captured by reference and set before any
  // send.
  page = std::make_shared<PageBridge>(app, [&](std::string) {
    // The page goes away after its third message.
    if (++delivered == 3) page->close();
  });
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(page->listen("test://big", 1));
  // 100 listeners share a 1 MiB payload; the closed_ check before each send stops delivery at the
  // third.
  page->event("test://big", Json(std::string(1 << 20, 'x')));
  EXPECT_EQ(delivered, 3u);
}

}  // namespace
}  // namespace brask::shell
