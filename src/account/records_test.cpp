/*
 * Checks the account records end to end through their JSON forms: the exact written output and
 * round trips, lenient reads, the exact refusal texts, positioned errors from raw text, and the
 * identity handed to a launch. The tests compare whole values through the records' defaulted
 * equality, so any field lost or changed on the way fails a test.
 */
#include "account/records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "account/sample_accounts.hpp"

namespace brask::account {
namespace {

using samples::uuid;

// Wraps the samples as Account values so they can sit in one list with an offline record.
Account microsoft_account() { return samples::microsoft(); }
Account yggdrasil_account() { return samples::yggdrasil(); }

TEST(AccountRecords, WritesEveryKeyInOrderAndReadsItBack) {
  Account offline = OfflineAccount{"Steve", uuid("069a79f444e94726a5befca90e38aaf5"), {}};
  // Runs a round trip for every kind; on failure, the dump shows which written JSON did not read
  // back equal.
  for (const Account& account : {microsoft_account(), offline, yggdrasil_account()}) {
    Json json = serialize_account(account);
    auto back = deserialize_account(json);
    ASSERT_TRUE(back) << back.error();
    ASSERT_TRUE(*back);
    EXPECT_EQ(**back, account) << json.dump();
  }

  // An absent skin is written as null rather than left out, and the UUID is written hyphenated in
  // lower case.
  EXPECT_EQ(serialize_account(offline).dump(),
            R"({"type":"Offline","data":{"name":"Steve",)"
            R"("uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5","skin":null}})");
  // Pins the key order of the Microsoft record, including textureKey, its one camel-case key.
  EXPECT_EQ(serialize_account(microsoft_account())["data"].dump(),
            R"({"refresh_token":"M.R3_refresh","minecraft_access_token":"eyJhbGciOi.access",)"
            R"("expires_at":1700000000,"profile":{"profile_name":"Steve",)"
            R"("uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5","skins":[{"id":"s1",)"
            R"("state":"ACTIVE","textureKey":"k1","url":"http://127.0.0.1/s1.png",)"
            R"("variant":"CLASSIC"},{"id":"s2","state":"INACTIVE","textureKey":"k2",)"
            R"("url":"data:image/png;base64,AAAA","variant":"SLIM"}],"capes":[{"alias":)"
            R"("Migrator","id":"c1","state":"ACTIVE","url":"http://127.0.0.1/c1.png"}]}})");
  Json ygg = serialize_account(yggdrasil_account())["data"];
  EXPECT_EQ(ygg["profile"].dump(),
            R"({"id":"853c80ef-3c37-49fd-aa49-938b674adae6","name":"Alex","properties":[)"
            R"({"name":"textures","value":"eyJ0","signature":"sig"},)"
            R"({"name":"uploadableTextures","value":"skin","signature":null}]})");
  // An absent texture metadata is written as null.
  EXPECT_EQ(ygg["textures"]["CAPE"]["metadata"], nullptr);
  EXPECT_EQ(ygg["added_at"], 1700000000123u);

  YggdrasilAccount bare = std::get<YggdrasilAccount>(yggdrasil_account());
  // Absent properties are written as null, which keeps them distinct from an empty list.
  bare.profile.properties.reset();
  EXPECT_EQ(serialize_yggdrasil_account(bare)["profile"]["properties"], nullptr);
}

TEST(AccountRecords, ReadsLeniently) {
  // data before type, 32-digit UUID, no skin, unknown keys anywhere.
  auto data_first = deserialize_account(Json::parse(
      R"({"version":2,"data":{"uuid":"069A79F444E94726A5BEFCA90E38AAF5","name":"Steve",)"
      R"("extra":[1]},"type":"Offline"})"));
  auto type_first = deserialize_account(
      Json::parse(R"({"type":"Offline","data":{"name":"Steve",)"
                  R"("uuid":"{069a79f4-44e9-4726-a5be-fca90e38aaf5}","skin":null}})"));
  ASSERT_TRUE(data_first && *data_first) << data_first.error();
  ASSERT_TRUE(type_first && *type_first);
  // An upper-case 32-digit UUID and a braced hyphenated UUID, and an omitted and a null skin, all
  // read to the same record.
  EXPECT_EQ(**data_first, **type_first);
  // Whatever UUID form was read, it is written back hyphenated in lower case.
  EXPECT_EQ(serialize_account(**data_first)["data"]["uuid"],
            "069a79f4-44e9-4726-a5be-fca90e38aaf5");

  // A JSON null is a successful read with no account, not an error.
  auto none = deserialize_account(nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The pair form and records as arrays of their field values.
  auto pair = deserialize_account(Json::parse(
      R"(["Offline",["Steve","urn:uuid:069a79f4-44e9-4726-a5be-fca90e38aaf5","skin.png"]])"));
  // The record array gives its fields in declaration order, so the third item is the skin; the
  // urn:uuid prefix is accepted as well.
  ASSERT_TRUE(pair && *pair) << pair.error();
  EXPECT_EQ(std::get<OfflineAccount>(**pair).skin, "skin.png");

  auto ygg =
      Json::parse(R"({"type":"Yggdrasil","data":{"api_root":"r","username":"u","access_token":"a",)"
                  R"("client_token":"c","identifier":"b50ad385829d3141a2167e7d7539ba7f",)"
                  R"("profile":{"id":"853c80ef3c3749fdaa49938b674adae6","name":"Alex"},)"
                  R"("textures":{},"added_at":0}})");
  auto read = deserialize_account(ygg);
  ASSERT_TRUE(read && *read) << read.error();
  const auto& a = std::get<YggdrasilAccount>(**read);
  // Missing properties read as absent, while the empty textures object reads as an empty map.
  EXPECT_TRUE(a.textures.empty());
  EXPECT_FALSE(a.profile.properties);
}

TEST(AccountRecords, RefusesWhatDoesNotFit) {
  const std::string offline_data = R"({"name":"Steve","uuid":"069a79f444e94726a5befca90e38aaf5"})";
  // Builds a Microsoft account, splicing raw text after the token keys and in place of the skins;
  // the doubled braces are literal braces for fmt.
  auto ms = [&](std::string_view expires, std::string_view skins = "[]") {
    return fmt::format(
        R"({{"type":"Microsoft","data":{{"refresh_token":"r","minecraft_access_token":"a",{})"
        R"("profile":{{"profile_name":"S","uuid":"069a79f444e94726a5befca90e38aaf5",)"
        R"("skins":{},"capes":[]}}}}}})",
        expires, skins);
  };
  struct Case {
    std::string json;
    std::string_view error;
  };
  // Each case must fail with exactly this text and no position; negative and fractional values
  // fail for u64, and textures is required even though it may be empty.
  const Case cases[] = {
      {R"({"type":"Offline"})", "missing field `data`"},
      {R"({"data":)" + offline_data + "}", "missing field `type`"},
      {"{}", "missing field `type`"},
      {R"({"type":"offline","data":)" + offline_data + "}",
       "unknown variant `offline`, expected one of `Microsoft`, `Offline`, `Yggdrasil`"},
      {R"({"type":1,"data":{}})", "invalid type: integer `1`, expected variant identifier"},
      {R"("Offline")", "invalid type: string \"Offline\", expected adjacently tagged enum Account"},
      {R"(["Offline"])",
       "invalid length 1, expected adjacently tagged enum Account with 2 elements"},
      {R"({"type":"Offline","data":{"name":"Steve"}})", "missing field `uuid`"},
      {R"({"type":"Offline","data":{"name":"S","uuid":"069a79f444e94726a5befca90e38aaf"}})",
       "invalid value: string \"069a79f444e94726a5befca90e38aaf\", expected a UUID"},
      {R"({"type":"Offline","data":["S"]})",
       "invalid length 1, expected struct OfflineAccount with 3 elements"},
      {ms(""), "missing field `expires_at`"},
      {ms(R"("expires_at":-1,)"), "invalid value: integer `-1`, expected u64"},
      {ms(R"("expires_at":1.5,)"), "invalid type: floating point `1.5`, expected u64"},
      {ms(R"("expires_at":1,)", R"([{"id":"s","state":"s","textureKey":"k","url":"u"}])"),
       "missing field `variant`"},
      {ms(R"("expires_at":1,)", "{}"), "invalid type: map, expected a sequence"},
      {R"({"type":"Yggdrasil","data":{"api_root":"r","username":"u","access_token":"a",)"
       R"("client_token":"c","identifier":"b50ad385829d3141a2167e7d7539ba7f",)"
       R"("profile":{"id":"853c80ef3c3749fdaa49938b674adae6","name":"A"},"added_at":0}})",
       "missing field `textures`"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_account(Json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// read_json_text reads raw text, so its errors carry a line and a column.
TEST(AccountRecords, ReadFromTextInDocumentOrderWithPositions) {
  auto pair = shared::read_json_text<Account>(
      R"(["Offline", {"name": "S", "uuid": "069a79f444e94726a5befca90e38aaf5"}])");
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(std::get<OfflineAccount>(*pair).name, "S");

  // Columns count from 1: a missing uuid is placed at the closing brace of data (column 20) though
  // it is read only after "type", a duplicate key at its closing quote (24), and an unknown kind
  // at the end of its string (13).
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      // The record waits for its kind, and its fault keeps its place.
      {R"({"data":{"name":"S"},"type":"Offline"})", "missing field `uuid` at line 1 column 20"},
      {R"({"type":"Offline","type":"Offline"})", "duplicate field `type` at line 1 column 24"},
      {R"({"type":"Ygg","data":{}})",
       "unknown variant `Ygg`, expected one of `Microsoft`, `Offline`, `Yggdrasil` at line 1 "
       "column 13"},
      {R"({"type":"Offline","data":["S",)", "EOF while parsing a value at line 1 column 30"},
      {R"({"type":"Offline","data":[1,)",
       "invalid type: integer `1`, expected a string at line 1 column 27"},
      {R"({"data":{},"other":[1 2]})", "expected `,` or `]` at line 1 column 23"},
      {R"({"data":{}})", "missing field `type` at line 1 column 11"},
  };
  // The Account's own missing fields point at the object's closing brace, column 11 for
  // {"data":{}}.
  for (const auto& c : cases) {
    auto r = shared::read_json_text<Account>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

// Only the Microsoft account gets "msa"; the offline case also shows its fixed token.
TEST(AccountRecords, LaunchIdentity) {
  struct Case {
    Account account;
    std::string_view name, uuid, token, user_type;
  } cases[] = {
      {microsoft_account(), "Steve", "069a79f4-44e9-4726-a5be-fca90e38aaf5", "eyJhbGciOi.access",
       "msa"},
      {OfflineAccount{"x", uuid("5627dd98e6be3c21b8a8e92344183641"), {}}, "x",
       "5627dd98-e6be-3c21-b8a8-e92344183641", "802367", "mojang"},
      {yggdrasil_account(), "Alex", "853c80ef-3c37-49fd-aa49-938b674adae6", "ygg-access", "mojang"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(account_player_name(c.account), c.name);
    EXPECT_EQ(account_uuid(c.account).to_string(), c.uuid);
    EXPECT_EQ(account_access_token(c.account), c.token);
    EXPECT_EQ(account_user_type(c.account), c.user_type);
  }
  // Kind names must match exactly, so a prefix such as "Ygg" fails.
  EXPECT_EQ(account_kind_from_str("Yggdrasil"), AccountKind::Yggdrasil);
  EXPECT_FALSE(account_kind_from_str("Ygg"));
}

}  // namespace
}  // namespace brask::account
