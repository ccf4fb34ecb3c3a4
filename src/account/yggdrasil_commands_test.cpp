/*
 * Tests the authentication-server commands against a fake auth server, through the account plugin
 * fixture. Each test calls commands by name and inspects either the answer (value or call) or the
 * error (error). It reads the store back in two ways: through the list command, to see the order
 * kept, or as the raw accounts file, to see whether a command wrote anything. The cases show which
 * commands only talk to the server and which change the store, and how errors in arguments, URLs
 * and replies are reported.
 */
#include "account/yggdrasil_commands.hpp"

#include <gtest/gtest.h>

#include "account/plugin_fixture.hpp"
#include "account/yggdrasil/fake_auth_server.hpp"
#include "shared/json_write.hpp"
#include "support/scoped_env.hpp"

namespace brask::account {
namespace {

using yggdrasil::fakes::FakeAuthServer;
using yggdrasil::fakes::FakeHttp;
using yggdrasil::fakes::FakeReply;

// The profile id undashed; the command answers below show it in dashed form.
constexpr std::string_view kAlexId = "853c80ef3c3749fdaa49938b674adae6";

// env_ is declared before server_, so the environment is changed before the fake server starts and
// is restored only after it has been destroyed.
class YggdrasilCommands : public AccountPluginTest {
 protected:
  // An account of the fake server, as the interface builds it after a sign-in.
  Json account(std::string_view identifier, std::string_view name = "Alex",
               std::string_view id = kAlexId) const {
    // Every field is fixed, added_at included, so two accounts built with the same arguments
    // compare equal as JSON.
    YggdrasilAccount a;
    a.api_root = server_.api_root();
    a.username = "alex@example.org";
    a.access_token = FakeAuthServer::kAccessToken;
    a.client_token = FakeAuthServer::kClientToken;
    a.identifier = *shared::parse_uuid(identifier);
    a.profile = yggdrasil::Profile{*shared::parse_uuid(id), std::string(name), std::nullopt};
    a.added_at = 1700000000123;
    return shared::to_json(a);
  }
  // Read through the list command, so comparisons check the order the store keeps as well as its
  // content.
  std::vector<Json> stored() {
    Json list = value("cmd_yggdrasil_list_accounts");
    return {list.begin(), list.end()};
  }
  // The raw file, for tests that must show a command wrote nothing at all.
  std::string file_text() const {
    return testing::read_text(dir_ / "accounts" / "yggdrasil-accounts.json");
  }

  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  FakeAuthServer server_;
};

// Local identifiers of stored accounts, distinct from the server profile id; they differ only in
// the last digit.
constexpr std::string_view kFirst = "00000000-0000-0000-0000-00000000000a";
constexpr std::string_view kSecond = "00000000-0000-0000-0000-00000000000b";

TEST_F(YggdrasilCommands, SignInAnswersTheServersRecordAndStoresNothing) {
  server_.serve_profile(kAlexId, "Alex");
  server_.accept("alex@example.org", "hunter2",
                 Json::array({yggdrasil::fakes::profile(kAlexId, "Alex")}));
  Json signed_in = value(
      "cmd_yggdrasil_authenticate_account",
      {{"apiRoot", server_.api_root()}, {"username", "alex@example.org"}, {"password", "hunter2"}});
  // The answer passes the server's record through: the id gains dashes, and absent properties and
  // selectedProfile come back as null.
  EXPECT_EQ(signed_in.dump(),
            R"({"accessToken":"access-1","clientToken":"client-1","availableProfiles":)"
            R"([{"id":"853c80ef-3c37-49fd-aa49-938b674adae6","name":"Alex","properties":null}],)"
            R"("selectedProfile":null})");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accounts" / "yggdrasil-accounts.json"));

  // A wrong password is reported with the same Network kind as a transport failure.
  Json wrong = error(
      "cmd_yggdrasil_authenticate_account",
      {{"apiRoot", server_.api_root()}, {"username", "alex@example.org"}, {"password", "wrong"}});
  EXPECT_EQ(wrong["kind"], "Network");
  // Plain http is refused before any request, naming the host in the message.
  EXPECT_EQ(error("cmd_yggdrasil_authenticate_account",
                  {{"apiRoot", "http://auth.invalid/"}, {"username", "a"}, {"password", "p"}})
                .dump(),
            R"({"kind":"Network","message":"The password is not sent to auth.invalid over plain )"
            R"(http, where anyone on the way could read it: use the server's https address"})");
  // A root that is no URL at all is a Network error, while the data: URL below is InvalidBaseUrl:
  // the two paths report different kinds.
  EXPECT_EQ(error("cmd_yggdrasil_get_server_info", {{"apiRoot", "plain words"}})["kind"],
            "Network");
  EXPECT_EQ(error("cmd_yggdrasil_invalidate_account",
                  {{"apiRoot", "data:,x"}, {"accessToken", "a"}, {"clientToken", "c"}})
                .dump(),
            R"({"kind":"InvalidBaseUrl","message":"URL cannot be used as a base URL"})");
}

TEST_F(YggdrasilCommands, AddMatchesOnServerProfileNameAndId) {
  EXPECT_EQ(value("cmd_yggdrasil_add_account", {{"account", account(kFirst)}}), nullptr);
  EXPECT_EQ(value("cmd_yggdrasil_add_account",
                  {{"account", account("00000000-0000-0000-0000-0000000000c1", "Alex2")}}),
            nullptr);
  // The same server profile under another identifier replaces the first entry and goes last.
  EXPECT_EQ(value("cmd_yggdrasil_add_account", {{"account", account(kSecond)}}), nullptr);
  // Adding kSecond removed the kFirst entry and appended the new one after Alex2, which has the
  // same id but another name and so stays.
  EXPECT_EQ(stored(), (std::vector<Json>{account("00000000-0000-0000-0000-0000000000c1", "Alex2"),
                                         account(kSecond)}));
  // Another server with the same profile is another account.
  Json elsewhere = account(kFirst);
  // A different api_root makes the same profile a separate, third entry.
  elsewhere["api_root"] = "https://auth.example/api";
  EXPECT_EQ(value("cmd_yggdrasil_add_account", {{"account", elsewhere}}), nullptr);
  EXPECT_EQ(stored().size(), 3u);

  EXPECT_EQ(value("cmd_yggdrasil_get_account", {{"accountKey", kSecond}}), account(kSecond));
  // 36 zeros without dashes fail argument parsing, so the error is a plain string rather than a
  // kind/message object.
  EXPECT_EQ(error("cmd_yggdrasil_get_account", {{"accountKey", std::string(36, '0')}}),
            "invalid args `accountKey` for command `cmd_yggdrasil_get_account`: invalid value: "
            "string \"000000000000000000000000000000000000\", expected a UUID");
  const std::string unknown = "00000000-0000-0000-0000-0000000000ff";
  // A well-formed key that is not stored gives AccountNotfound, with the key as its message.
  EXPECT_EQ(error("cmd_yggdrasil_get_account", {{"accountKey", unknown}}),
            (Json{{"kind", "AccountNotfound"}, {"message", unknown}}));
  auto before = stored();
  // Updating an unknown key answers null and adds nothing.
  EXPECT_EQ(value("cmd_yggdrasil_update_account",
                  {{"accountKey", unknown}, {"account", account(unknown)}}),
            nullptr);
  EXPECT_EQ(stored(), before);
}

TEST_F(YggdrasilCommands, ValidateThenRefreshThenUpdateInPlace) {
  server_.serve_profile(kAlexId, "Alex");
  ASSERT_TRUE(call("cmd_yggdrasil_add_account", {{"account", account(kFirst)}}));
  ASSERT_TRUE(call("cmd_yggdrasil_add_account", {{"account", account(kSecond, "Steve")}}));
  std::string before = file_text();

  EXPECT_EQ(value("cmd_yggdrasil_validate_account", {{"account", account(kFirst)}}), true);
  Json expired = account(kFirst);
  expired["access_token"] = "expired";
  // With a token the fake server does not know, validation answers false rather than failing.
  EXPECT_EQ(value("cmd_yggdrasil_validate_account", {{"account", expired}}), false);
  Json refreshed = value("cmd_yggdrasil_refresh_account", {{"account", expired}});
  // Refresh only answers the new account; the file is byte-for-byte unchanged.
  EXPECT_EQ(file_text(), before);
  Json want = account(kFirst);
  want["access_token"] = FakeAuthServer::kRefreshedToken;
  // Only the access token differs from the stored account.
  EXPECT_EQ(refreshed, want);

  EXPECT_EQ(value("cmd_yggdrasil_update_account", {{"accountKey", kFirst}, {"account", refreshed}}),
            nullptr);
  // Unlike add, update keeps the entry in its place: the first stays first.
  EXPECT_EQ(stored(), (std::vector<Json>{want, account(kSecond, "Steve")}));

  Json gone = account(kFirst);
  // The temporary FakeHttp is destroyed at the end of this statement, so its address stands for a
  // server that is down.
  gone["api_root"] = FakeHttp().base_url();
  EXPECT_EQ(error("cmd_yggdrasil_validate_account", {{"account", gone}})["kind"], "Network");
  EXPECT_EQ(error("cmd_yggdrasil_refresh_account", {{"account", gone}})["kind"], "Network");
}

TEST_F(YggdrasilCommands, DeleteInvalidatesTheTokensAndRemovesTheAccountWhateverTheServerSays) {
  ASSERT_TRUE(call("cmd_yggdrasil_add_account", {{"account", account(kFirst)}}));
  ASSERT_TRUE(call("cmd_yggdrasil_add_account", {{"account", account(kSecond, "Steve")}}));
  server_.http().on("POST", "/api/authserver/invalidate", FakeReply::text("no", 500));

  // The tokens of the argument are the ones invalidated.
  Json first = account(kFirst);
  first["access_token"] = "token-of-the-argument";
  EXPECT_EQ(value("cmd_yggdrasil_delete_account", {{"account", first}}), nullptr);
  auto sent = server_.http().requests_to("/api/authserver/invalidate");
  ASSERT_EQ(sent.size(), 1u);
  // The body carries the argument's access token with the stored client token, not the values kept
  // in the file.
  EXPECT_EQ(sent[0].body, R"({"accessToken":"token-of-the-argument","clientToken":"client-1"})");
  // The server's 500 reply did not stop the removal.
  EXPECT_EQ(stored(), (std::vector<Json>{account(kSecond, "Steve")}));

  // Not stored: the invalidation still goes out and the list stays.
  EXPECT_EQ(value("cmd_yggdrasil_delete_account", {{"account", first}}), nullptr);
  // The count reaches two: each delete call sends its own invalidation.
  EXPECT_EQ(server_.http().requests_to("/api/authserver/invalidate").size(), 2u);
  EXPECT_EQ(stored().size(), 1u);

  // The server is down, or its root was never a URL.
  Json second = account(kSecond, "Steve");
  second["api_root"] = FakeHttp().base_url() + "/api";
  EXPECT_EQ(value("cmd_yggdrasil_delete_account", {{"account", second}}), nullptr);
  // An unreachable server still lets the account be removed.
  EXPECT_TRUE(stored().empty());
  second["api_root"] = "plain words";
  // A root that is not a URL is also ignored by delete; the store is already empty.
  EXPECT_EQ(value("cmd_yggdrasil_delete_account", {{"account", second}}), nullptr);
}

TEST_F(YggdrasilCommands, ProfilesAsTheSessionServerSendsThem) {
  Json properties = Json::array({yggdrasil::fakes::property("textures", "not even base64")});
  server_.serve_profile(kAlexId, "Alex", properties);
  // An uppercase dashed UUID is accepted, and the answer's id is lowercase.
  EXPECT_EQ(value("cmd_yggdrasil_get_profile", {{"apiRoot", server_.api_root()},
                                                {"uuid", "853C80EF-3C37-49FD-AA49-938B674ADAE6"}}),
            (Json{{"id", "853c80ef-3c37-49fd-aa49-938b674adae6"},
                  {"name", "Alex"},
                  {"properties", properties}}));
  size_t before = server_.http().requests().size();
  EXPECT_EQ(value("cmd_yggdrasil_get_profiles",
                  {{"apiRoot", server_.api_root()}, {"uuids", Json::array()}}),
            Json::array());
  // An empty list answers an empty array without sending any request.
  EXPECT_EQ(server_.http().requests().size(), before);
  EXPECT_EQ(
      value("cmd_yggdrasil_get_profiles", {{"apiRoot", server_.api_root()}, {"uuids", {kAlexId}}})
          .size(),
      1u);
  // One bad entry fails the whole call at argument parsing, naming the offending string.
  EXPECT_EQ(error("cmd_yggdrasil_get_profiles",
                  {{"apiRoot", server_.api_root()}, {"uuids", {kAlexId, "nope"}}}),
            "invalid args `uuids` for command `cmd_yggdrasil_get_profiles`: invalid value: string "
            "\"nope\", expected a UUID");
}

}  // namespace
}  // namespace brask::account
