/*
 * Drives the account plugin's commands on a temporary data folder. It covers offline accounts
 * through add, update, get, delete and list, recovery from a damaged offline file, Microsoft
 * accounts and their tokens, Yggdrasil accounts and the skin writer. value expects a success and
 * error expects a failure. Argument errors come back as plain text, and account errors come back
 * as kind and message objects.
 */
#include "account/plugin.hpp"

#include <gtest/gtest.h>

#include "account/plugin_fixture.hpp"
#include "account/sample_accounts.hpp"
#include "shared/base64.hpp"
#include "shared/json_write.hpp"
#include "support/picture_bytes.hpp"

namespace brask::account {
namespace {

namespace fs = std::filesystem;

// A fixed valid UUID for the offline entries.
constexpr std::string_view kSteve = "5627dd98-e6be-3c21-b8a8-e92344183641";

using AccountPlugin = AccountPluginTest;

TEST_F(AccountPlugin, OfflineAccountsThroughTheirCommands) {
  // An empty store lists all three kinds, each as an empty array.
  EXPECT_EQ(value("cmd_list_accounts").dump(), R"({"microsoft":[],"offline":[],"yggdrasil":[]})");
  EXPECT_EQ(value("cmd_offline_add_account", {{"name", "Steve"}, {"uuid", kSteve}}), nullptr);
  // An empty name is accepted, and a braced UUID is read like the hyphenated form.
  EXPECT_EQ(value("cmd_offline_add_account",
                  {{"name", ""}, {"uuid", "{00000000-0000-0000-0000-000000000001}"}}),
            nullptr);
  // A whole-record update is the one way to a skin.
  Json skinned = {{"name", "Steve"}, {"uuid", kSteve}, {"skin", "data:image/png;base64,AA"}};
  EXPECT_EQ(value("cmd_offline_update_account", {{"account", skinned}}), nullptr);
  // Lookup accepts upper-case hex without hyphens and returns the record as stored.
  EXPECT_EQ(value("cmd_offline_get_account", {{"uuid", "5627DD98E6BE3C21B8A8E92344183641"}}),
            skinned);

  // Adding again replaces the entry, drops its skin and moves it to the end.
  EXPECT_EQ(value("cmd_offline_add_account", {{"name", "Steve2"}, {"uuid", kSteve}}), nullptr);
  // The braced UUID comes back lower-case and hyphenated; re-adding left Steve's skin null.
  EXPECT_EQ(value("cmd_list_accounts")["offline"].dump(),
            R"([{"name":"","uuid":"00000000-0000-0000-0000-000000000001","skin":null},)"
            R"({"name":"Steve2","uuid":"5627dd98-e6be-3c21-b8a8-e92344183641","skin":null}])");

  const std::string unknown = "ffffffff-ffff-ffff-ffff-ffffffffffff";
  // An unknown uuid is AccountNotfound on get, but delete and update of it answer null.
  EXPECT_EQ(error("cmd_offline_get_account", {{"uuid", unknown}}).dump(),
            R"({"kind":"AccountNotfound","message":"ffffffff-ffff-ffff-ffff-ffffffffffff"})");
  EXPECT_EQ(value("cmd_offline_delete_account", {{"uuid", unknown}}), nullptr);
  // Updating an unknown uuid adds nothing: after Steve's deletion one entry remains.
  EXPECT_EQ(value("cmd_offline_update_account",
                  {{"account", {{"name", "X"}, {"uuid", unknown}, {"skin", nullptr}}}}),
            nullptr);
  EXPECT_EQ(value("cmd_offline_delete_account", {{"uuid", kSteve}}), nullptr);
  EXPECT_EQ(value("cmd_list_accounts")["offline"].size(), 1u);

  // A missing argument fails while the arguments are read, as plain text.
  EXPECT_EQ(error("cmd_offline_get_account"),
            "invalid args `uuid` for command `cmd_offline_get_account`: command "
            "cmd_offline_get_account missing required key uuid");
  // A truncated uuid fails at the same stage, naming the bad value.
  EXPECT_EQ(error("cmd_offline_add_account", {{"name", "S"}, {"uuid", "5627dd98"}}),
            "invalid args `uuid` for command `cmd_offline_add_account`: invalid value: string "
            "\"5627dd98\", expected a UUID");
}

// A Microsoft account is added first, so a good file sits beside the damaged one.
TEST_F(AccountPlugin, ADamagedOfflineFileListsEmptyAndIsKeptAsideByTheNextAdd) {
  ASSERT_TRUE(
      call("cmd_microsoft_add_account", {{"account", shared::to_json(samples::microsoft())}}));
  // An object where the offline list is expected.
  testing::write_text(dir_ / "accounts" / "offline.json", "{}");
  // Listing does not fail: offline reads as empty and the Microsoft list is still read.
  Json listed = value("cmd_list_accounts");
  EXPECT_EQ(listed["offline"], Json::array());
  EXPECT_EQ(listed["microsoft"].size(), 1u);
  EXPECT_EQ(error("cmd_offline_get_account", {{"uuid", kSteve}}),
            Json({{"kind", "AccountNotfound"}, {"message", kSteve}}));
  // The add writes a fresh file; the damaged one is kept aside, its contents unchanged.
  EXPECT_EQ(value("cmd_offline_add_account", {{"name", "S"}, {"uuid", kSteve}}), nullptr);
  EXPECT_EQ(value("cmd_list_accounts")["offline"].size(), 1u);
  bool kept = false;
  // The name after "corrupt-" varies, so the file is found by prefix.
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "accounts")) {
    if (e.path().filename().string().starts_with("offline.json.corrupt-")) {
      kept = testing::read_text(e.path()) == "{}";
    }
  }
  EXPECT_TRUE(kept);
}

TEST_F(AccountPlugin, MicrosoftAccountsAreAnsweredWithPlainTokens) {
  MicrosoftAccount first = samples::microsoft();
  MicrosoftAccount second = samples::microsoft();
  // The second account differs by uuid and name.
  second.profile.uuid = samples::uuid("853c80ef3c3749fdaa49938b674adae6");
  second.profile.profile_name = "Alex";
  for (const auto& a : {first, second}) {
    EXPECT_EQ(value("cmd_microsoft_add_account", {{"account", shared::to_json(a)}}), nullptr);
  }
  std::string uuid = first.profile.uuid.to_string();
  EXPECT_EQ(value("cmd_microsoft_get_account", {{"uuid", uuid}}), shared::to_json(first));

  // The update replaces the record under its uuid in place; the list keeps the first account ahead
  // of the second.
  MicrosoftAccount refreshed = first;
  refreshed.refresh_token = "M.R3_new";
  refreshed.expires_at = 1800000000;
  EXPECT_EQ(value("cmd_microsoft_update_account",
                  {{"uuid", uuid}, {"account", shared::to_json(refreshed)}}),
            nullptr);
  Json listed = value("cmd_list_accounts");
  EXPECT_EQ(listed["microsoft"],
            Json::array({shared::to_json(refreshed), shared::to_json(second)}));
  // The new refresh token does not appear as plain text in the file, though answers carry it
  // plainly.
  EXPECT_EQ(testing::read_text(dir_ / "accounts" / "microsoft.json").find("M.R3_new"),
            std::string::npos);

  EXPECT_EQ(value("cmd_microsoft_delete_account", {{"uuid", uuid}}), nullptr);
  EXPECT_EQ(error("cmd_microsoft_get_account", {{"uuid", uuid}}),
            (Json{{"kind", "AccountNotfound"}, {"message", uuid}}));
  // An update without `account` fails while the arguments are read.
  EXPECT_EQ(error("cmd_microsoft_update_account", {{"uuid", uuid}}),
            "invalid args `account` for command `cmd_microsoft_update_account`: command "
            "cmd_microsoft_update_account missing required key account");
}

// Yggdrasil accounts are keyed by their identifier, and accountKey must parse as a UUID.
TEST_F(AccountPlugin, ServerAccountsAndSkins) {
  Json account = shared::to_json(samples::yggdrasil());
  std::string key = samples::yggdrasil().identifier.to_string();
  EXPECT_EQ(value("cmd_yggdrasil_add_account", {{"account", account}}), nullptr);
  EXPECT_EQ(value("cmd_yggdrasil_get_account", {{"accountKey", key}}), account);
  account["username"] = "renamed";
  EXPECT_EQ(value("cmd_yggdrasil_update_account", {{"accountKey", key}, {"account", account}}),
            nullptr);
  EXPECT_EQ(value("cmd_yggdrasil_list_accounts"), Json::array({account}));
  EXPECT_EQ(value("cmd_list_accounts")["yggdrasil"], Json::array({account}));
  EXPECT_EQ(error("cmd_yggdrasil_get_account", {{"accountKey", "nope"}}),
            "invalid args `accountKey` for command `cmd_yggdrasil_get_account`: invalid value: "
            "string \"nope\", expected a UUID");

  auto skin = (dir_ / "skin.png").string();
  // A picture from the test helper, sized 64 by 32.
  const std::string picture = testing::png_bytes(64, 32);
  EXPECT_EQ(value("cmd_save_skin",
                  {{"base64SkinUrl", "data:image/png;base64," + shared::base64_encode(picture)},
                   {"path", skin}}),
            nullptr);
  EXPECT_EQ(testing::read_text(skin), picture);
  // A newline inside the base64 text is rejected as Base64DecodeError.
  EXPECT_EQ(error("cmd_save_skin",
                  {{"base64SkinUrl", "data:image/png;base64,iV\nBORw=="}, {"path", skin}})["kind"],
            "Base64DecodeError");
}

}  // namespace
}  // namespace brask::account
