// The multiplayer commands against the stand-in library: their answers, their log lines, what
// they pass to the library and what they give back to it.
#include "multiplayer/commands.hpp"

#include <gtest/gtest.h>

#include "multiplayer/plugin_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace brask::multiplayer {
namespace {

using log::Level;
using namespace std::string_literals;

// The log target of the room commands; it is the same text as log_targets::kQuorrel.
constexpr const char* kQuorrelTarget = "multiplayer::quorrel";
constexpr const char* kRoomCode = "U/BBBB-AAAA-KKKK-AAAA";

class MultiplayerCommands : public MultiplayerTest {
 protected:
  void SetUp() override {
    MultiplayerTest::SetUp();
    install();
  }
};

TEST_F(MultiplayerCommands, RoomCommandsLogWhatTheyDoAndPassAbsentTextsAsNull) {
  struct Step {
    std::string command;
    Json args;
    std::string line;
    std::string state;
  };
  const std::string code = free_room_code();
  // Each step gets a fresh LogCapture, so a count of 1 means that step alone wrote the line. Each
  // step also checks that the command answers null and leaves the state named in the step.
  auto run = [&](const Step& step) {
    testing::LogCapture logs;
    EXPECT_EQ(value(step.command, step.args), Json()) << step.command;
    EXPECT_EQ(logs.count(Level::Info, kQuorrelTarget, step.line), 1u) << step.line;
    EXPECT_EQ(value("cmd_get_session_state")["state"], step.state) << step.command;
  };
  const Step hosting[] = {
      {"cmd_create_room", Json::object(), "Creating room without player name", "host-ok"},
      {"cmd_leave_room", Json::object(), "Reset to waiting", "waiting"},
      {"cmd_create_room",
       {{"playerName", "Steve"}, {"roomCode", code}},
       "Creating room with player name: Steve",
       "host-ok"},
      {"cmd_leave_room", Json::object(), "Reset to waiting", "waiting"},
  };
  // Hosting happens twice: first with no arguments, which logs "without player name", then with a
  // name and the shared code.
  for (const auto& step : hosting) run(step);

  // The room is now another session's; a host in the same process answers within the join.
  OtherHost host(*this, "Host", code.c_str());
  // A playerName given as JSON null logs the same "without player name" line as leaving it out;
  // this is the "absent texts as null" of the test's name.
  const Step joining[] = {
      {"cmd_join_room",
       {{"roomCode", code}, {"playerName", nullptr}},
       "Joining room without player name",
       "guest-ok"},
      {"cmd_leave_room", Json::object(), "Reset to waiting", "waiting"},
      {"cmd_join_room",
       {{"roomCode", code}, {"playerName", "Alex"}},
       "Joining room with player name: Alex",
       "guest-ok"},
  };
  for (const auto& step : joining) run(step);

  auto peers = value("cmd_query_peers");
  // The list holds the other host first, not local and with nat 1, then the local guest Alex with
  // nat 0.
  EXPECT_EQ(peers,
            (Json{{{"hostname", "Host"}, {"ipv4", "127.0.0.1"}, {"is_local", false}, {"nat", 1}},
                  {{"hostname", "Alex"}, {"ipv4", "127.0.0.1"}, {"is_local", true}, {"nat", 0}}}));
  // Each state the session went through counts: a join passes "guest-connecting".
  auto state = value("cmd_get_session_state");
  // Version 9 counts every state: host-ok, waiting, host-ok, waiting (4), guest-connecting,
  // guest-ok (6), waiting (7), guest-connecting, guest-ok (9).
  EXPECT_EQ(state["version"], 9);
  EXPECT_EQ(state["state"], "guest-ok");
  EXPECT_EQ(state["room_code"], code);
  EXPECT_EQ(state["detail"]["role"], "guest");
  EXPECT_EQ(state["detail"]["player"], "Alex");
  // Each profile is flattened to "name kind", so one comparison checks both the order and the
  // kinds.
  std::vector<std::string> players;
  for (const auto& profile : state["detail"]["profiles"]) {
    players.push_back(profile["name"].get<std::string>() + " " +
                      profile["kind"].get<std::string>());
  }
  EXPECT_EQ(players, (std::vector<std::string>{"Host HOST", "Alex GUEST"}));
}

// An embedded NUL makes a text answer the invalid-UTF-8 record with code -2. The three call counts
// of 0 show the check happens before any library entry is called.
TEST_F(MultiplayerCommands, ATextHoldingNulNeverReachesTheLibrary) {
  const Json invalid = {{"kind", "BraskQuorrel"},
                        {"message", {{"code", -2}, {"description", "invalid UTF-8 string"}}}};
  // The s suffix keeps the NUL inside the std::string; a plain literal would end at it.
  auto with_nul = "AB12\0CD34"s;
  EXPECT_EQ(error("cmd_join_room", {{"roomCode", with_nul}}), invalid);
  EXPECT_EQ(error("cmd_join_room", {{"roomCode", kRoomCode}, {"playerName", "a\0b"s}}), invalid);
  EXPECT_EQ(error("cmd_create_room", {{"roomCode", with_nul}}), invalid);
  EXPECT_EQ(error("cmd_create_room", {{"playerName", "a\0b"s}}), invalid);
  // The validity check answers false for such text rather than an error.
  EXPECT_EQ(value("cmd_room_code_is_valid", {{"roomCode", with_nul}}), false);
  EXPECT_EQ(calls(quorrel::kJoinRoom), 0u);
  EXPECT_EQ(calls(quorrel::kCreateRoom), 0u);
  EXPECT_EQ(calls(quorrel::kRoomCodeIsValid), 0u);

  EXPECT_EQ(value("cmd_room_code_is_valid", {{"roomCode", kRoomCode}}), true);
  EXPECT_EQ(value("cmd_room_code_is_valid", {{"roomCode", "ab12"}}), false);
  // A required argument is checked before the command runs.
  auto missing = call("cmd_join_room", {{"playerName", "Alex"}});
  ASSERT_FALSE(missing);
  // A missing required argument answers a plain string, not a record with a "kind".
  EXPECT_TRUE(missing.error().is_string()) << missing.error();
  EXPECT_EQ(calls(quorrel::kJoinRoom), 0u);
}

// Each successful peer query frees its list exactly once, even when the list is empty. A failed
// query frees nothing, and no library allocation is left outstanding at the end.
TEST_F(MultiplayerCommands, PeersAreAlwaysGivenBack) {
  auto outstanding = control<QuorrelTestOutstandingFn>(quorrel::kTestOutstanding);
  EXPECT_EQ(value("cmd_query_peers"), Json::array());
  EXPECT_EQ(calls(quorrel::kFreePeers), 1u) << "an empty list is given back too";

  auto add_peer = control<QuorrelTestAddPeerFn>(quorrel::kTestAddPeer);
  add_peer(handle(), "first", "10.0.0.1", 0, 3);
  // The invalid byte in the hostname comes back as the Unicode replacement character, and the
  // largest 32-bit nat value passes through unchanged.
  add_peer(handle(), "bad\xff name", "", 1, 4294967295u);
  EXPECT_EQ(value("cmd_query_peers"),
            (Json{{{"hostname", "first"}, {"ipv4", "10.0.0.1"}, {"is_local", false}, {"nat", 3}},
                  {{"hostname", "bad\xEF\xBF\xBD name"},
                   {"ipv4", ""},
                   {"is_local", true},
                   {"nat", 4294967295u}}}));
  EXPECT_EQ(calls(quorrel::kFreePeers), 2u);

  control<QuorrelTestFailNextFn>(quorrel::kTestFailNext)(quorrel::kQueryPeers, -3);
  EXPECT_EQ(
      error("cmd_query_peers"),
      (Json{{"kind", "BraskQuorrel"}, {"message", {{"code", -3}, {"description", "bad state"}}}}));
  EXPECT_EQ(calls(quorrel::kFreePeers), 2u) << "nothing to give back after a failure";

  // Reading the state and the recent logs also goes through library allocations; the outstanding
  // count of 0 covers them too.
  value("cmd_get_session_state");
  value("cmd_recent_logs");
  EXPECT_EQ(outstanding(), 0);
}

// The library's text counts only when it is a JSON array of strings. An object, a non-string
// element, trailing text, truncated JSON or an empty text each give an empty array.
TEST_F(MultiplayerCommands, RecentLogsAreAListOfTextsOrNothing) {
  value("cmd_create_room");
  auto lines = value("cmd_recent_logs");
  ASSERT_TRUE(lines.is_array());
  // Creating the room writes at least two lines, so a limit of 1 visibly cuts the list.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(value("cmd_recent_logs", {{"limit", 1}}).size(), 1u);
  // A null limit behaves the same as no limit.
  EXPECT_EQ(value("cmd_recent_logs", {{"limit", nullptr}}), lines);

  auto set_logs = control<QuorrelTestSetRecentLogsFn>(quorrel::kTestSetRecentLogs);
  struct Case {
    const char* text;
    Json answer;
  } cases[] = {
      {R"(["a","b"])", {"a", "b"}},  {R"({"a":"b"})", Json::array()}, {R"(["a",1])", Json::array()},
      {R"(["a"] x)", Json::array()}, {R"(["a")", Json::array()},      {"", Json::array()},
  };
  for (const auto& c : cases) {
    set_logs(c.text);
    EXPECT_EQ(value("cmd_recent_logs"), c.answer) << c.text;
  }
}

TEST_F(MultiplayerCommands, VersionAndConfiguration) {
  EXPECT_EQ(value("cmd_version"), "0.1.0-standin");
  // The NUL-holding node is dropped, which leaves 2 public nodes. With no dataDir given, the data
  // folder is dir_/runtime/brask-quorrel.
  EXPECT_EQ(calls(quorrel::kConfigure), 1u) << "the session is configured when it is made";
  EXPECT_EQ(
      value("cmd_configure", {{"publicNodes", {"node-a", "no\0de"s, "node-b"}}, {"motd", "hello"}}),
      Json());
  EXPECT_EQ(calls(quorrel::kConfigure), 2u);
  auto logs = value("cmd_recent_logs");
  EXPECT_EQ(logs.back(), "configured with 2 public nodes, data folder " +
                             (dir_ / "runtime" / "brask-quorrel").string());

  // The next configure fails with -5, and the record's description is "already active".
  control<QuorrelTestFailNextFn>(quorrel::kTestFailNext)(quorrel::kConfigure, -5);
  EXPECT_EQ(error("cmd_configure", {{"dataDir", "/elsewhere"}})["message"]["description"],
            "already active");
}

// A library without the version entry answers an empty version instead of an error; its other
// entries still work.
TEST_F(MultiplayerCommands, ALibraryWithoutAVersionAnswersAnEmptyVersion) {
  install(kStandinWithoutVersion);
  EXPECT_EQ(value("cmd_version"), "");
  EXPECT_EQ(value("cmd_room_code_is_valid", {{"roomCode", kRoomCode}}), true);
}

// Configure as the first command makes the session, which is configure call 1, then applies the
// arguments, which is call 2. The given dataDir replaces the default folder.
TEST_F(MultiplayerCommands, TheFirstConfigureMakesTheSessionThenConfiguresIt) {
  EXPECT_EQ(value("cmd_configure", {{"dataDir", "/data"}, {"motd", "hi"}}), Json());
  EXPECT_EQ(calls(quorrel::kConfigure), 2u);
  EXPECT_EQ(value("cmd_recent_logs").back(), "configured with 0 public nodes, data folder /data");
}

TEST(MultiplayerLibrary, TheTestBuildLoadsTheStandIn) {
  EXPECT_EQ(quorrel_library().sha256, sha256_of(kStandin));
}

// No install() in SetUp, so the library file is absent when each test starts.
class MissingLibrary : public MultiplayerTest {};

TEST_F(MissingLibrary, EveryCommandThatNeedsItAnswersIo) {
  // Every command that needs the library answers the OS error for a missing file, and neither a
  // session nor a pump thread is made.
  const Json io = {{"kind", "Io"}, {"message", "No such file or directory (os error 2)"}};
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"cmd_check_library_valid", Json::object()},
           {"cmd_create_room", Json::object()},
           {"cmd_join_room", {{"roomCode", kRoomCode}}},
           {"cmd_leave_room", Json::object()},
           {"cmd_get_session_state", Json::object()},
           {"cmd_query_peers", Json::object()},
           {"cmd_recent_logs", Json::object()},
           {"cmd_room_code_is_valid", {{"roomCode", kRoomCode}}},
           {"cmd_version", Json::object()},
           {"cmd_configure", Json::object()},
       }) {
    EXPECT_EQ(error(command, args), io) << command;
  }
  EXPECT_FALSE(state().session);
  EXPECT_FALSE(state().pump.joinable());

  // Once it is there, the next command makes the session.
  install();
  EXPECT_EQ(value("cmd_check_library_valid"), Json());
  EXPECT_EQ(value("cmd_version"), "0.1.0-standin");
  EXPECT_TRUE(state().session);
}

TEST_F(MissingLibrary, OneChangedByteIsABrokenLibrary) {
  install();
  auto bytes = testing::read_text(library_file());
  // Flipping one bit in the middle of the file is enough for the digest check to fail. The record
  // then holds only its kind, and no session is made.
  bytes[bytes.size() / 2] ^= 1;
  testing::write_text(library_file(), bytes);
  EXPECT_EQ(error("cmd_check_library_valid"), (Json{{"kind", "ChecksumMismatch"}}));
  EXPECT_EQ(error("cmd_create_room"), (Json{{"kind", "ChecksumMismatch"}}));
  EXPECT_FALSE(state().session);
}

}  // namespace
}  // namespace brask::multiplayer
