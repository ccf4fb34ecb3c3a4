// Rooms between sessions on this machine: whoever answers at a room's port is believed only once
// it proves it knows the room code, which never crosses the connection; players are told apart
// by machine, not by name; a room whose port another program holds fails saying so.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>

#include "multiplayer/plugin_fixture.hpp"
#include "support/wait.hpp"

namespace brask::multiplayer {
namespace {

// A program that took a room's port before its host: it takes one connection, answers the n-th
// line it reads with `replies[n]` (nothing once they run out) and records every byte it got.
class Squatter {
 public:
  Squatter(std::uint16_t port, std::vector<std::string> replies) : replies_(std::move(replies)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~Squatter() {
    thread_.request_stop();
    thread_.join();
    ::close(listener_);
  }
  Squatter(const Squatter&) = delete;
  Squatter& operator=(const Squatter&) = delete;

  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Waits for `fd` to be readable in short steps, so that the stop is seen.
  static bool readable(int fd, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, 20) == 1) return true;
    }
    return false;
  }

  void serve(const std::stop_token& stop) {
    if (!readable(listener_, stop)) return;
    int fd = ::accept(listener_, nullptr, nullptr);
    std::size_t lines = 0;
    char buffer[512];
    while (fd >= 0 && readable(fd, stop)) {
      auto got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(got));
      for (auto ends = static_cast<std::size_t>(std::ranges::count(received_, '\n')); lines < ends;
           ++lines) {
        if (lines < replies_.size()) {
          ::send(fd, replies_[lines].data(), replies_[lines].size(), MSG_NOSIGNAL);
        }
      }
    }
    if (fd >= 0) ::close(fd);
  }

  std::vector<std::string> replies_;
  int listener_ = -1;
  std::mutex mutex_;
  std::string received_;
  std::jthread thread_;
};

class Rooms : public MultiplayerTest {
 protected:
  void SetUp() override {
    MultiplayerTest::SetUp();
    install();
  }
  std::uint16_t port_of(const std::string& code) {
    return control<QuorrelTestRoomPortFn>(quorrel::kTestRoomPort)(code.c_str());
  }
  Json state() { return value("cmd_get_session_state"); }
  // How many session events have been relayed, once the pump has relayed every state the
  // session has been in.
  std::size_t mark() {
    auto version = state()["version"];
    EXPECT_TRUE(testing::eventually([&] {
      auto events = session_events();
      for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if ((*it)["type"] == quorrel::kStateChanged) return (*it)["payload"]["version"] == version;
      }
      return version == 0;
    }));
    return session_events().size();
  }
  // The first fault relayed after the first `mark` session events, once it came (null if none
  // did), and whether the session reached `state` before it. Events are relayed in order.
  std::pair<Json, bool> fault_after(std::size_t mark, std::string_view reached) {
    Json fault;
    bool seen = false;
    testing::eventually([&] {
      auto events = session_events();
      seen = false;
      for (std::size_t i = mark; i < events.size(); ++i) {
        const auto& event = events[i];
        if (event["type"] == quorrel::kFault) {
          fault = event["payload"];
          return true;
        }
        seen |= event["type"] == quorrel::kStateChanged && event["payload"]["state"] == reached;
      }
      return false;
    });
    return {fault, seen};
  }
  // The players of a room as its detail lists them: machine id and name.
  static std::vector<std::pair<std::string, std::string>> players(const Json& state) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& profile : state["detail"]["profiles"]) {
      out.emplace_back(profile["machine_id"], profile["name"]);
    }
    return out;
  }
};

TEST_F(Rooms, AGuestNeverJoinsNorTellsTheCodeToWhoeverCannotProveItHostsTheRoom) {
  const std::string kFakeNonce(64, 'a');
  const std::string kFakeProof(64, '0');
  struct Case {
    const char* what;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {"welcomes at once", {"WELCOME 0123\tMallory\n"}},
      {"welcomes at once with a made-up proof", {"WELCOME " + kFakeProof + "\t0123\tMallory\n"}},
      {"challenges, then welcomes with a made-up proof",
       {"CHALLENGE " + kFakeNonce + "\n", "WELCOME " + kFakeProof + "\t0123\tMallory\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string code = free_room_code();
    const auto from = mark();
    std::optional<Squatter> squatter;
    squatter.emplace(port_of(code), c.replies);
    ASSERT_EQ(value("cmd_join_room", {{"roomCode", code}, {"playerName", "Alex"}}), Json());
    ASSERT_TRUE(testing::eventually([&] { return state()["state"] == "exception"; }));
    const Json fault = {
        {"code", 4},
        {"message", "whoever answers at the room's port cannot prove it knows the room code"}};
    EXPECT_EQ(state()["detail"]["error"], fault);
    EXPECT_EQ(value("cmd_query_peers"), Json::array());
    EXPECT_EQ(fault_after(from, "guest-ok"), std::pair(fault, false));

    auto heard = squatter->received();
    squatter.reset();
    EXPECT_TRUE(heard.starts_with("HELLO ")) << heard;
    EXPECT_EQ(heard.find(code.substr(2)), std::string::npos) << heard;
    ASSERT_EQ(value("cmd_leave_room"), Json());
  }
}

TEST_F(Rooms, GuestsNamedAlikeStayTwoPlayersUntilEachLeaves) {
  ASSERT_EQ(value("cmd_create_room", {{"playerName", "Steve"}}), Json());
  const std::string code = state()["room_code"];
  std::optional<OtherGuest> first;
  std::optional<OtherGuest> second;
  first.emplace(*this, code, "Alex");
  second.emplace(*this, code, "Alex");
  auto machine = [](const OtherGuest& guest) -> std::string {
    auto profiles = guest.state()["detail"]["profiles"];
    return profiles.at(1)["machine_id"];
  };
  const std::string host_machine = players(state()).at(0).first;
  const std::string first_machine = machine(*first);
  const std::string second_machine = machine(*second);
  ASSERT_NE(first_machine, second_machine);
  auto hostnames = [&] {
    std::vector<std::string> out;
    for (const auto& peer : value("cmd_query_peers")) out.push_back(peer["hostname"]);
    return out;
  };

  using Players = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(players(state()),
            (Players{{host_machine, "Steve"}, {first_machine, "Alex"}, {second_machine, "Alex"}}));
  EXPECT_EQ(hostnames(), (std::vector<std::string>{"Steve", "Alex", "Alex"}));

  first.reset();
  EXPECT_TRUE(testing::eventually([&] { return players(state()).size() == 2; }));
  EXPECT_EQ(players(state()), (Players{{host_machine, "Steve"}, {second_machine, "Alex"}}));
  EXPECT_EQ(hostnames(), (std::vector<std::string>{"Steve", "Alex"}));

  second.reset();
  EXPECT_TRUE(testing::eventually([&] { return players(state()).size() == 1; }));
  EXPECT_EQ(hostnames(), (std::vector<std::string>{"Steve"}));
}

TEST_F(Rooms, AHostWhosePortIsTakenSaysSoAndHostsOnceItIsFree) {
  struct Case {
    const char* holder;
    bool room;  // another room's host, or a program that never answers
  };
  const Case cases[] = {{"another session hosting the code", true},
                        {"a program that never answers", false}};
  const Json in_use = {{"code", 5}, {"message", "the room's port is in use"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    const std::string code = free_room_code();
    const auto from = mark();
    {
      std::optional<OtherHost> other;
      std::optional<Squatter> squatter;
      if (c.room) {
        other.emplace(*this, "Steve", code.c_str());
      } else {
        squatter.emplace(port_of(code), std::vector<std::string>{});
      }
      ASSERT_EQ(value("cmd_create_room", {{"playerName", "Alex"}, {"roomCode", code}}), Json());
      auto failed = state();
      EXPECT_EQ(failed["state"], "exception");
      EXPECT_EQ(failed["detail"]["role"], "host");
      EXPECT_EQ(failed["detail"]["error"], in_use);
      EXPECT_EQ(fault_after(from, "host-ok"), std::pair(in_use, false));
      ASSERT_EQ(value("cmd_leave_room"), Json());
    }
    // The port given back, the same code makes a room.
    ASSERT_EQ(value("cmd_create_room", {{"playerName", "Alex"}, {"roomCode", code}}), Json());
    EXPECT_EQ(state()["state"], "host-ok");
    EXPECT_EQ(state()["room_code"], code);
    ASSERT_EQ(value("cmd_leave_room"), Json());
  }
}

// A room that ends says why: a guest pushed out by another claiming its machine id is told so,
// not that the host closed the room; and a session whose room failed starts the next one
// without being told it is still active.
TEST_F(Rooms, ARoomThatEndsSaysWhatHappenedAndTheNextOneStarts) {
  OtherHost host(*this, "Steve");
  const auto from = mark();
  ASSERT_EQ(value("cmd_join_room", {{"roomCode", host.code()}, {"playerName", "Alex"}}), Json());
  ASSERT_TRUE(testing::eventually([&] { return state()["state"] == "guest-ok"; }));
  const std::string machine = players(state()).at(1).first;
  const Json replaced = {{"code", 6},
                         {"message", "another player joined the room with this machine's id"}};
  {
    OtherSession claimer(*this);
    control<QuorrelTestSetMachineIdFn>(quorrel::kTestSetMachineId)(claimer.handle(),
                                                                   machine.c_str());
    ASSERT_EQ(control<QuorrelJoinRoomFn>(quorrel::kJoinRoom)(claimer.handle(), host.code().c_str(),
                                                             "Mallory"),
              quorrel::kOk);
    ASSERT_TRUE(testing::eventually([&] { return state()["state"] == "exception"; }));
    EXPECT_EQ(state()["detail"]["error"], replaced);
    EXPECT_EQ(fault_after(from, "guest-ok"), std::pair(replaced, true));
  }

  // Without leaving first: a room on a port in use fails, and the next one is made.
  ASSERT_EQ(value("cmd_create_room", {{"playerName", "Alex"}, {"roomCode", host.code()}}), Json());
  EXPECT_EQ(state()["detail"]["error"],
            Json({{"code", 5}, {"message", "the room's port is in use"}}));
  ASSERT_EQ(value("cmd_create_room", {{"playerName", "Alex"}}), Json());
  EXPECT_EQ(state()["state"], "host-ok");
  EXPECT_NE(state()["room_code"], host.code());
  ASSERT_EQ(value("cmd_leave_room"), Json());
}

}  // namespace
}  // namespace brask::multiplayer
