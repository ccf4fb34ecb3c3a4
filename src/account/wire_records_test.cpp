/*
 * Tests the JSON forms of the sign-in records. Requests must be written compactly in declaration
 * order, with default members such as "RPS" and "JWT" filled in and absent optionals written as
 * null. Replies must read in any key order, skip unknown keys, and accept absent or null optional
 * members. A missing required member must fail, with its name and position in the error.
 */
#include "account/wire_records.hpp"

#include <gtest/gtest.h>

#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::account {
namespace {

using shared::read_json_text;
using shared::to_json;

TEST(WireRecords, RequestsAreWrittenCompactInKeyOrder) {
  // The quote in the password must be escaped, and the agent's defaults must appear without being
  // set.
  yggdrasil::AuthRequest auth{"alex@example.org", "pa\"ss", {}};
  EXPECT_EQ(to_json(auth).dump(), R"({"username":"alex@example.org","password":"pa\"ss",)"
                                  R"("agent":{"name":"Minecraft","version":1}})");

  yggdrasil::RefreshRequest refresh{"a", "c", std::nullopt};
  // The id is parsed from plain hex but written in hyphenated form, and the empty third member is
  // written as null.
  refresh.selected_profile =
      yggdrasil::Profile{*shared::parse_uuid("853c80ef3c3749fdaa49938b674adae6"), "Alex", {}};
  EXPECT_EQ(to_json(refresh).dump(),
            R"({"accessToken":"a","clientToken":"c","selectedProfile":)"
            R"({"id":"853c80ef-3c37-49fd-aa49-938b674adae6","name":"Alex","properties":null}})");
  EXPECT_EQ(to_json(yggdrasil::VerifyRequest{"a", "c"}).dump(),
            R"({"accessToken":"a","clientToken":"c"})");
  EXPECT_EQ(to_json(yggdrasil::InvalidateRequest{"a", "c"}).dump(),
            R"({"accessToken":"a","clientToken":"c"})");

  microsoft::XboxAuthBody xbox;
  xbox.properties.site_name = "user.auth.example";
  xbox.properties.rps_ticket = "d=token";
  xbox.relying_party = "http://auth.example";
  EXPECT_EQ(to_json(xbox).dump(),
            R"({"Properties":{"AuthMethod":"RPS","SiteName":"user.auth.example",)"
            R"("RpsTicket":"d=token"},"RelyingParty":"http://auth.example","TokenType":"JWT"})");
  microsoft::XSTSAuthBody xsts;
  xsts.properties.user_tokens = {"xbl"};
  xsts.relying_party = "rp://services.example/";
  EXPECT_EQ(to_json(xsts).dump(), R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl"]},)"
                                  R"("RelyingParty":"rp://services.example/","TokenType":"JWT"})");
  microsoft::MinecraftAuthBody login{microsoft::minecraft_identity_token("uhs", "xsts")};
  EXPECT_EQ(to_json(login).dump(), R"({"identityToken":"XBL3.0 x=uhs; xsts"})");

  // Empty optionals are written as null rather than left out.
  EXPECT_EQ(to_json(microsoft::DeviceCodePollResult{"authorization_pending", {}, {}, {}}).dump(),
            R"({"status":"authorization_pending","access_token":null,"refresh_token":null,)"
            R"("expires_in":null})");
  EXPECT_EQ(to_json(microsoft::GetAccessTokenResult{"a", "r"}).dump(),
            R"({"access_token":"a","refresh_token":"r"})");
}

TEST(WireRecords, RepliesReadInAnyOrderWithOptionalPartsAbsent) {
  // The keys arrive in reverse order, plus an unknown "extra" object that is skipped; writing the
  // record again restores declaration order.
  auto device = read_json_text<microsoft::DeviceCodeResponse>(
      R"({"message":"Go","interval":5,"expires_in":900,"verification_uri":"http://v",)"
      R"("device_code":"dc","user_code":"UC","extra":{"x":1}})");
  ASSERT_TRUE(device) << device.error().text();
  EXPECT_EQ(to_json(*device).dump(),
            R"({"user_code":"UC","device_code":"dc","verification_uri":"http://v",)"
            R"("expires_in":900,"interval":5,"message":"Go"})");

  // An id without hyphens is accepted, and a missing selectedProfile reads as empty.
  auto auth = read_json_text<yggdrasil::AuthResponse>(
      R"({"accessToken":"a","clientToken":"c","availableProfiles":[)"
      R"({"id":"853c80ef3c3749fdaa49938b674adae6","name":"Alex"}]})");
  ASSERT_TRUE(auth) << auth.error().text();
  EXPECT_FALSE(auth->selected_profile);
  EXPECT_EQ(to_json(*auth).dump(),
            R"({"accessToken":"a","clientToken":"c","availableProfiles":[)"
            R"({"id":"853c80ef-3c37-49fd-aa49-938b674adae6","name":"Alex","properties":null}],)"
            R"("selectedProfile":null})");

  // An explicit null reads the same as an absent member.
  auto refresh =
      read_json_text<yggdrasil::RefreshResponse>(R"({"accessToken":"a","clientToken":"c",)"
                                                 R"("selectedProfile":null})");
  ASSERT_TRUE(refresh) << refresh.error().text();
  EXPECT_FALSE(refresh->selected_profile);

  // meta keeps values of every JSON kind, and comparing through SortedJson makes the key order
  // irrelevant.
  const std::string meta =
      R"({"meta":{"serverName":"Test","links":{"home":"http://h"},"feature.x":true,"n":1.5},)"
      R"("skinDomains":["127.0.0.1"],"signaturePublickey":"-----BEGIN"})";
  auto info = read_json_text<yggdrasil::YggdrasilServerInfo>(meta);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(SortedJson::parse(to_json(*info).dump()), SortedJson::parse(meta));

  auto no_message = read_json_text<microsoft::DeviceCodeResponse>(
      R"({"user_code":"UC","device_code":"dc","verification_uri":"v","expires_in":1,)"
      R"("interval":5})");
  // The position is where the object closes, since only then is the member known to be missing.
  EXPECT_EQ(no_message.error().text(), "missing field `message` at line 1 column 88");
  auto no_profiles =
      read_json_text<yggdrasil::AuthResponse>(R"({"accessToken":"a","clientToken":"c"})");
  // Column 37 is the closing brace of the 37-character text.
  EXPECT_EQ(no_profiles.error().text(), "missing field `availableProfiles` at line 1 column 37");
}

}  // namespace
}  // namespace brask::account
