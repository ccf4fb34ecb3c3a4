// The stored-account commands through --headless: what they answer and the files they leave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "account/yggdrasil/fake_auth_server.hpp"
#include "launcher_run.hpp"
#include "shared/base64.hpp"
#include "support/picture_bytes.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
using testing::account_command;
using testing::call_line;
using testing::run_launcher;

constexpr std::string_view kSteve = "5627dd98-e6be-3c21-b8a8-e92344183641";

// Each run is one step: the commands of one run may finish in any order.
testing::Run step(const testing::TempDir& dir, std::string_view name, Json args = Json::object()) {
  // One command with id 1 per launcher run. A non-zero exit fails the test and shows the
  // launcher's stderr.
  auto run = run_launcher(dir, call_line(1, account_command(name), args));
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  return run;
}

TEST(AccountCommands, OfflineAccountLifeCycle) {
  testing::TempDir dir;
  auto accounts = dir / "home" / ".brask" / "accounts";
  // A fresh home lists all three account kinds, each empty.
  EXPECT_EQ(step(dir, "cmd_list_accounts").value(1).dump(),
            R"({"microsoft":[],"offline":[],"yggdrasil":[]})");

  // Adding answers null; the account lands in offline.json as compact JSON with a null skin.
  EXPECT_EQ(step(dir, "cmd_offline_add_account", {{"name", "Steve"}, {"uuid", kSteve}}).value(1),
            nullptr);
  const std::string stored =
      R"([{"name":"Steve","uuid":")" + std::string(kSteve) + R"(","skin":null}])";
  EXPECT_EQ(testing::read_text(accounts / "offline.json"), stored);
  struct stat st {};
  ASSERT_EQ(::stat((accounts / "offline.json").c_str(), &st), 0);
  // The account file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The three calls share one run and may finish in any order, so each answer is looked up by its
  // call id.
  auto run = run_launcher(
      dir, call_line(1, account_command("cmd_offline_get_account"), {{"uuid", kSteve}}) +
               call_line(2, account_command("cmd_list_accounts")) +
               call_line(3, account_command("cmd_offline_get_account"),
                         {{"uuid", "00000000-0000-0000-0000-000000000000"}}));
  EXPECT_EQ(run.value(1), Json::parse(stored)[0]);
  EXPECT_EQ(run.value(2)["offline"], Json::parse(stored));
  // An unknown uuid is an AccountNotfound error whose message is the uuid.
  EXPECT_EQ(run.error(3).dump(),
            R"({"kind":"AccountNotfound","message":"00000000-0000-0000-0000-000000000000"})");

  EXPECT_EQ(step(dir, "cmd_offline_delete_account", {{"uuid", kSteve}}).value(1), nullptr);
  // Deleting the last account leaves an empty array, not a missing file.
  EXPECT_EQ(testing::read_text(accounts / "offline.json"), "[]");
}

TEST(AccountCommands, TokensAreSealedOnDiskAndAnsweredPlain) {
  testing::TempDir dir;
  Json account = Json::parse(
      R"({"refresh_token":"M.R3_secret-refresh","minecraft_access_token":"eyJ.secret-access",)"
      R"("expires_at":1700000000,"profile":{"profile_name":"Steve",)"
      R"("uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5","skins":[],"capes":[]}})");
  EXPECT_EQ(step(dir, "cmd_microsoft_add_account", {{"account", account}}).value(1), nullptr);
  std::string on_disk = testing::read_text(dir / "home" / ".brask" / "accounts" / "microsoft.json");
  // No part of either token may reach the file as plain text.
  EXPECT_EQ(on_disk.find("secret"), std::string::npos) << on_disk;
  // The file is indented JSON, with the refresh token stored under a "protected:v1:" prefix.
  EXPECT_TRUE(on_disk.starts_with("[\n  {\n    \"refresh_token\": \"protected:v1:")) << on_disk;

  auto run = step(dir, "cmd_list_accounts");
  // Listing returns the tokens exactly as they were added.
  EXPECT_EQ(run.value(1)["microsoft"], Json::array({account}));
  // Log lines are checked as well as the file.
  for (const auto& line : run.logs) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(AccountCommands, SaveSkinWritesThePictureOrNothing) {
  testing::TempDir dir;
  auto skin = (dir / "skin.png").string();
  const std::string picture = testing::png_bytes(64, 64, "pixels");
  auto data_url = [](std::string_view bytes) {
    return "data:image/png;base64," + shared::base64_encode(bytes);
  };
  const std::string save = account_command("cmd_save_skin");
  auto run =
      run_launcher(dir, call_line(1, save, {{"base64SkinUrl", data_url(picture)}, {"path", skin}}) +
                            call_line(2, save,
                                      {{"base64SkinUrl", "data:image/png;base64,iVBO\nRw=="},
                                       {"path", (dir / "other.png").string()}}));
  EXPECT_EQ(run.value(1), nullptr);
  EXPECT_EQ(testing::read_text(skin), picture);
  EXPECT_EQ(run.error(2)["kind"], "Base64DecodeError");
  EXPECT_FALSE(fs::exists(dir / "other.png"));

  // The page names the file and gives the bytes: a name cut at a NUL, a script in a picture's
  // place, a picture larger than any skin and a relative path all leave nothing behind.
  const std::string script = "#!/bin/sh\ntouch " + (dir / "ran").string() + "\n";
  run = run_launcher(
      dir, call_line(1, save,
                     {{"base64SkinUrl", data_url(picture)},
                      {"path", (dir / "autostart.sh").string() + std::string("\0.png", 5)}}) +
               call_line(
                   2, save,
                   {{"base64SkinUrl", data_url(script)}, {"path", (dir / "script.png").string()}}) +
               call_line(3, save,
                         {{"base64SkinUrl", data_url(std::string(4 << 20, '\0'))},
                          {"path", (dir / "zeros.png").string()}}) +
               call_line(4, save, {{"base64SkinUrl", data_url(picture)}, {"path", "rel.png"}}));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  // A path cut at a NUL fails as an argument error, a plain string, before the command runs.
  EXPECT_EQ(run.error(1),
            "invalid args `path` for command `cmd_save_skin`: the path contains a NUL character");
  // Non-picture bytes, an oversized picture and a relative path all fail with Io.
  for (int id : {2, 3, 4}) EXPECT_EQ(run.error(id)["kind"], "Io") << id;
  // The absence of "ran" shows the script was never run.
  for (const char* name : {"autostart.sh", "script.png", "zeros.png", "ran"}) {
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
}

TEST(AccountCommands, AuthenticationServerAccountFromSignInToRemoval) {
  namespace fakes = account::yggdrasil::fakes;
  testing::TempDir dir;
  fakes::FakeAuthServer server;
  const std::string id = "853c80ef3c3749fdaa49938b674adae6";
  server.serve_profile(id, "Alex");
  // The fake server accepts only these credentials and offers one profile.
  server.accept("alex@example.org", "hunter2-secret", Json::array({fakes::profile(id, "Alex")}));
  auto run_step = [&](std::string_view name, Json args) {
    auto run = run_launcher(dir, call_line(1, account_command(name), args),
                            testing::ScopedEnv::without_proxies());
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    // Every log line of every step is checked for the password and the server's access token.
    for (const auto& line : run.logs) {
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
      EXPECT_EQ(line.find(fakes::FakeAuthServer::kAccessToken), std::string::npos) << line;
    }
    return run;
  };

  auto signed_in = run_step("cmd_yggdrasil_authenticate_account", {{"apiRoot", server.api_root()},
                                                                   {"username", "alex@example.org"},
                                                                   {"password", "hunter2-secret"}});
  const Json& reply = signed_in.value(1);
  ASSERT_EQ(reply["availableProfiles"].size(), 1u);
  // The stored account is built from the sign-in reply: its access token, client token and first
  // offered profile.
  Json account = {{"api_root", server.api_root()},
                  {"username", "alex@example.org"},
                  {"access_token", reply["accessToken"]},
                  {"client_token", reply["clientToken"]},
                  {"identifier", "b50ad385-829d-3141-a216-7e7d7539ba7f"},
                  {"profile", reply["availableProfiles"][0]},
                  {"textures", Json::object()},
                  {"added_at", 1700000000123}};
  EXPECT_EQ(run_step("cmd_yggdrasil_add_account", {{"account", account}}).value(1), nullptr);
  auto file = dir / "home" / ".brask" / "accounts" / "yggdrasil-accounts.json";
  // The access token the server issued must not appear in the accounts file.
  EXPECT_EQ(testing::read_text(file).find(fakes::FakeAuthServer::kAccessToken), std::string::npos);
  EXPECT_EQ(run_step("cmd_list_accounts", Json::object()).value(1)["yggdrasil"],
            Json::array({account}));

  EXPECT_EQ(run_step("cmd_yggdrasil_delete_account", {{"account", account}}).value(1), nullptr);
  // Deleting sends exactly one invalidate request to the server before the account leaves the
  // file.
  EXPECT_EQ(server.http().requests_to("/api/authserver/invalidate").size(), 1u);
  EXPECT_EQ(testing::read_text(file), "[]");
}

}  // namespace
}  // namespace brask
