// The event pump against the stand-in: what it emits per cycle, the state it announces itself,
// its failures; and the plugin's shutdown.
#include "multiplayer/event_pump.hpp"

#include <gtest/gtest.h>

#include "multiplayer/plugin_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace brask::multiplayer {
namespace {

using log::Level;

// A pump driven cycle by cycle on the test's thread, beside a session of its own.
class EventPumpTest : public MultiplayerTest {
 protected:
  // The pump is only cycled by hand, never run on a thread, so each test controls exactly which
  // cycles read the state.
  void SetUp() override {
    MultiplayerTest::SetUp();
    install();
    auto made = create_quorrel_session(state().library, dir_ / "runtime");
    ASSERT_TRUE(made) << made.error().display();
    session_.emplace(*made);
    pump_.emplace(app_, *session_, last_, stop_);
    handle_ =
        session_->with_handle([](void* h) -> std::expected<void*, MultiplayerError> { return h; })
            .value();
    push_ = session_->module().entry<QuorrelTestPushEventFn>(quorrel::kTestPushEvent).value();
    set_state_ = session_->module().entry<QuorrelTestSetStateFn>(quorrel::kTestSetState).value();
  }

  void cycles(int count) {
    for (int i = 0; i < count; ++i) pump_->cycle();
  }

  // LastVersion starts at 0, so any state version of 1 or more is new to the pump.
  std::shared_ptr<LastVersion> last_ = std::make_shared<LastVersion>();
  std::shared_ptr<PumpStop> stop_ = std::make_shared<PumpStop>();
  std::optional<QuorrelSession> session_;
  std::optional<EventPump> pump_;
  void* handle_ = nullptr;
  QuorrelTestPushEventFn push_ = nullptr;
  QuorrelTestSetStateFn set_state_ = nullptr;
};

// All three queued events go out in one cycle with sequences 1 to 3. "not json" and an empty
// payload both arrive as null.
TEST_F(EventPumpTest, QueuedEventsGoOutInOrderInOneCycle) {
  push_(handle_, quorrel::kPlayerJoined, R"({"name":"Alex"})");
  push_(handle_, quorrel::kFault, "not json");
  push_(handle_, quorrel::kPlayerLeft, "");
  cycles(1);
  EXPECT_EQ(session_events(), (std::vector<Json>{
                                  {{"sequence", 1}, {"type", 1}, {"payload", {{"name", "Alex"}}}},
                                  {{"sequence", 2}, {"type", 5}, {"payload", nullptr}},
                                  {{"sequence", 3}, {"type", 2}, {"payload", nullptr}},
                              }));
}

TEST_F(EventPumpTest, TheStateIsAnnouncedWhenItMovedOnWithoutAnEvent) {
  // The event raises LastVersion to 7 during the drain, so the fifth cycle reads version 7 and
  // announces nothing.
  push_(handle_, quorrel::kStateChanged, R"({"version":7})");
  set_state_(handle_, 7, quorrel::kHostOk, "", "{}");
  cycles(5);
  EXPECT_EQ(session_events().size(), 1u) << "version 7 was announced by the library's event";
  EXPECT_EQ(last_->value, 7u);

  // After the reset, four cycles only drain. The fifth reads 8, which is greater than 7, and emits
  // with sequence 0. The ten cycles after that read 8 twice and add nothing.
  set_state_(handle_, 8, quorrel::kGuestOk, "", "{}");
  cycles(4);
  EXPECT_EQ(session_events().size(), 1u) << "the state is read once in five cycles";
  cycles(1);
  auto events = session_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(
      events[1],
      (Json{{"sequence", 0}, {"type", 0}, {"payload", {{"state", "guest-ok"}, {"version", 8}}}}));
  cycles(10);
  EXPECT_EQ(session_events().size(), 2u);
}

TEST_F(EventPumpTest, OnlyAnUnsignedVersionCounts) {
  // The five state-changed payloads carry a negative, fractional, string, array-wrapped or missing
  // version, and the sixth event is not a state change. All six are emitted, but LastVersion stays
  // 0.
  for (const char* payload : {R"({"version":-3})", R"({"version":9.5})", R"({"version":"9"})",
                              R"([9])", R"({"other":9})"}) {
    push_(handle_, quorrel::kStateChanged, payload);
  }
  push_(handle_, quorrel::kPlayerJoined, R"({"version":9})");
  cycles(1);
  EXPECT_EQ(session_events().size(), 6u);
  EXPECT_EQ(last_->value, 0u);
}

TEST_F(EventPumpTest, APollFailureIsLoggedAndThePumpGoesOn) {
  testing::LogCapture logs;
  auto fail_next = session_->module().entry<QuorrelTestFailNextFn>(quorrel::kTestFailNext).value();
  push_(handle_, quorrel::kHostReady, "{}");
  // The failed poll ends that cycle's drain with one error line. The pushed event stays queued and
  // goes out in the next cycle.
  fail_next(quorrel::kPollEvent, -3);
  cycles(1);
  EXPECT_EQ(logs.count(Level::Error, "multiplayer",
                       "Brask Quorrel poll_event failed: Brask Quorrel returned an error (code "
                       "-3): bad state"),
            1u);
  EXPECT_TRUE(session_events().empty());
  cycles(1);
  EXPECT_EQ(session_events().size(), 1u);

  // A failed state read is dropped without a word.
  fail_next(quorrel::kGetState, -6);
  set_state_(handle_, 3, quorrel::kHostOk, "", "{}");
  // The counter stands at 2 after the two earlier cycles, so the third cycle here reads the state,
  // which fails with -6. The next five cycles reach the following read, which sees version 3 above
  // 0 and announces it.
  cycles(3);
  EXPECT_EQ(session_events().size(), 1u);
  cycles(5);
  EXPECT_EQ(session_events().size(), 2u);
  // The only record is the poll error, so the failed state read wrote nothing.
  EXPECT_EQ(logs.records().size(), 1u);
}

class PluginShutdown : public MultiplayerTest {};

TEST_F(PluginShutdown, WithoutASessionOnlyTheFirstAndLastLines) {
  testing::LogCapture logs;
  shutdown_multiplayer_plugin(state());
  EXPECT_EQ(logs.lines().size(), 2u);
  EXPECT_EQ(logs.count(Level::Info, "multiplayer", "Shutting down multiplayer plugin"), 1u);
  EXPECT_EQ(logs.count(Level::Info, "multiplayer", "Plugin stopped"), 1u);
}

// ExitRequested shuts the plugin down and Exit runs the shutdown again. The second pass finds no
// session and writes only its first and last lines.
TEST_F(PluginShutdown, StopsThePumpThatRelaysTheRoomsEventsAndDestroysTheSession) {
  install();
  ASSERT_EQ(value("cmd_create_room", {{"playerName", "Steve"}}), Json());
  // The running pump relays what the room's creation queued.
  ASSERT_TRUE(testing::eventually([&] { return session_events().size() >= 2; }));
  auto events = session_events();
  EXPECT_EQ(events[0]["type"], quorrel::kStateChanged);
  EXPECT_EQ(events[0]["payload"]["state"], "host-ok");
  EXPECT_EQ(events[1]["type"], quorrel::kHostReady);

  testing::LogCapture logs;
  // A copy of the session is kept past shutdown to show that its destroyed handle answers
  // kShuttingDown.
  auto session = *state().session;
  app_.run_event(shell::RunEvent::ExitRequested);
  app_.run_event(shell::RunEvent::Exit);
  std::vector<std::string> messages;
  for (const auto& record : logs.records()) {
    if (record.target == "multiplayer") messages.push_back(record.message);
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Shutting down multiplayer plugin", "Joining poll thread",
                                      "Destroy quorrel session", "Plugin stopped",
                                      "Shutting down multiplayer plugin", "Plugin stopped"}));
  EXPECT_FALSE(state().session);
  EXPECT_FALSE(state().pump.joinable());
  // A command still holding the session meets a destroyed handle without reaching the library.
  EXPECT_EQ(read_session_state(session).error(),
            MultiplayerError::brask_quorrel(quorrel::kShuttingDown, "shutting down"));
}

}  // namespace
}  // namespace brask::multiplayer
