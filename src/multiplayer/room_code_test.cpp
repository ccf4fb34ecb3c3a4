// Room codes: the library's check and the launcher's command agree with the interface's join
// field on the shared table of codes, every code the library makes is of the interface's form,
// and a host and a guest of the library meet through such a code.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "multiplayer/plugin_fixture.hpp"
#include "support/wait.hpp"

namespace brask::multiplayer {
namespace {

constexpr std::string_view kSymbols = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// The rule as the interface states it, reckoned another way than the library does: the whole
// 16-digit base-34 number (below 2^82), the first symbol the least significant digit.
bool divisible_by_seven(const std::string& code) {
  unsigned __int128 number = 0;
  for (std::size_t i = code.size(); i-- > 2;) {
    if (code[i] == '-') continue;
    number = number * 34 + kSymbols.find(code[i]);
  }
  return number % 7 == 0;
}

const std::regex kForm("U/([0-9A-HJ-NP-Z]{4}-){3}[0-9A-HJ-NP-Z]{4}");

class RoomCodes : public MultiplayerTest {
 protected:
  void SetUp() override {
    MultiplayerTest::SetUp();
    install();
  }
  bool accepted(const std::string& code) {
    return value("cmd_room_code_is_valid", {{"roomCode", code}}).get<bool>();
  }
};

// The same table is read by the interface's unit tests (ui/tests/unit/multiplayer.test.ts).
TEST_F(RoomCodes, TheLibraryAndTheInterfaceAgreeOnTheSharedTable) {
  std::ifstream file(BRASK_ROOM_CODE_TABLE);
  auto table = Json::parse(file);
  ASSERT_GT(table.size(), 20u);
  auto check = control<QuorrelRoomCodeIsValidFn>(quorrel::kRoomCodeIsValid);
  for (const auto& row : table) {
    std::string code = row["code"];
    bool valid = row["valid"];
    EXPECT_EQ(accepted(code), valid) << code << " (" << row["why"] << ")";
    EXPECT_EQ(check(code.c_str()) != 0, valid) << code;
  }
}

TEST_F(RoomCodes, EveryCodeTheLibraryMakesIsOfTheInterfacesFormAndAChangedSymbolIsRefused) {
  std::set<std::string> made;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(value("cmd_create_room", {{"playerName", "Steve"}}), Json());
    std::string code = value("cmd_get_session_state")["room_code"];
    ASSERT_EQ(value("cmd_leave_room"), Json());
    made.insert(code);
    ASSERT_TRUE(std::regex_match(code, kForm)) << code;
    ASSERT_TRUE(divisible_by_seven(code)) << code;
    ASSERT_TRUE(accepted(code)) << code;
    // One symbol moved on by one (and so by less than 7) makes the number no longer divisible.
    for (std::size_t at = 2; at < code.size(); ++at) {
      if (code[at] == '-') continue;
      std::string changed = code;
      changed[at] = kSymbols[(kSymbols.find(code[at]) + 1) % kSymbols.size()];
      ASSERT_FALSE(divisible_by_seven(changed)) << changed;
      ASSERT_FALSE(accepted(changed)) << changed;
    }
  }
  EXPECT_GT(made.size(), 190u) << "the codes are random";
}

TEST_F(RoomCodes, AGuestMeetsTheHostOfItsCodeAndIsToldWhenNoneHasIt) {
  {
    OtherHost host(*this, "Steve");
    ASSERT_EQ(value("cmd_join_room", {{"roomCode", host.code()}, {"playerName", "Alex"}}), Json());
    EXPECT_EQ(value("cmd_get_session_state")["state"], "guest-ok");
    EXPECT_EQ(value("cmd_query_peers")[0]["hostname"], "Steve");
    ASSERT_EQ(value("cmd_leave_room"), Json());
  }
  // No host: the guest's session fails with a fault the interface shows.
  ASSERT_EQ(value("cmd_join_room", {{"roomCode", free_room_code()}, {"playerName", "Alex"}}),
            Json());
  auto state = value("cmd_get_session_state");
  EXPECT_EQ(state["state"], "exception");
  EXPECT_EQ(state["detail"]["error"], (Json{{"code", 1}, {"message", "no room with this code"}}));
  EXPECT_TRUE(testing::eventually([&] {
    for (const auto& event : session_events()) {
      if (event["type"] == 5) return event["payload"]["message"] == "no room with this code";
    }
    return false;
  }));
  // A code of the old form or off by one symbol is refused before anything is tried.
  EXPECT_EQ(error("cmd_join_room", {{"roomCode", "2ZU6-LN2J-UANE-WG9N"}}),
            (Json{{"kind", "BraskQuorrel"},
                  {"message", {{"code", -4}, {"description", "invalid room code"}}}}));
}

}  // namespace
}  // namespace brask::multiplayer
