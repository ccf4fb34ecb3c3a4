// Launches with an online account whose token has run out, through --headless in the order the
// launch view keeps: the account first (a Microsoft account refreshed when its token expires
// within four hours; an authentication server's account validated, and refreshed and stored
// again when the server no longer takes its token), then the game started with the account the
// refresh answered. The refresh reaches the fake services as the launcher sends it, the game gets
// the new token and never the old one, and the account file keeps the new tokens sealed; a refresh
// the service refuses ends the launch before any game starts and keeps the stored account.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "account/yggdrasil/fake_auth_server.hpp"
#include "http/endpoints.hpp"
#include "launch_fixture.hpp"
#include "shared/base64.hpp"
#include "shared/protect.hpp"
#include "support/fake_microsoft.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
namespace ms = testing::fake_microsoft;
namespace auth = account::yggdrasil::fakes;
using auth::FakeAuthServer;
using testing::account_command;
using testing::ChildProcess;
using testing::FakeReply;

constexpr std::string_view kMicrosoftUuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";
constexpr std::string_view kStaleMinecraftToken = "mc-stale-token";
constexpr std::string_view kStaleRefreshToken = "M.R3-stale-refresh";
constexpr std::string_view kStaleServerToken = "server-stale-token";
// The stored account's profile as the session server knows it (the launch's profile id).
constexpr std::string_view kServerProfileId = "0f6e1c5a7d1b4c399c0e3b5e8f2d1a44";
constexpr std::int64_t kFourHours = 4 * 3600;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A Microsoft account as the sign-in stores it, its game token valid until `expires_at`.
Json stored_microsoft(std::int64_t expires_at) {
  return {{"refresh_token", kStaleRefreshToken},
          {"minecraft_access_token", kStaleMinecraftToken},
          {"expires_at", expires_at},
          {"profile",
           {{"profile_name", "Steve"},
            {"uuid", kMicrosoftUuid},
            {"skins", Json::array()},
            {"capes", Json::array()}}}};
}

// The value after the option `name` in the game's arguments; empty when it is not there.
std::string game_option(const Json& game, std::string_view name) {
  const Json& args = game["args"];
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return {};
}

class RefreshOnLaunch : public testing::LaunchEndToEnd {
 protected:
  // The game services, the Microsoft services and an authentication server that takes only the
  // tokens it handed out last.
  void SetUp() override {
    LaunchEndToEnd::SetUp();
    Json endpoints = services_.endpoints_json();
    endpoints.update(microsoft_.endpoints_json());
    testing::write_text(data_ / std::string(http::kEndpointsFileName), endpoints.dump(2));
    server_.serve_profile(kServerProfileId, "Steve");
    server_.http().on("GET", "/api", FakeReply::json(server_metadata()));
    server_.http().on("POST", "/api/authserver/validate", [](const testing::FakeRequest& r) {
      return Json::parse(r.body)["accessToken"] == FakeAuthServer::kRefreshedToken
                 ? FakeReply::status_only(204)
                 : FakeAuthServer::forbidden();
    });
  }
  static Json server_metadata() {
    return {{"meta", {{"serverName", "Refresh Server"}}}, {"skinDomains", {"127.0.0.1"}}};
  }
  static Json quick(Json account) {
    return config(std::move(account), {{"skip_check_files", true}});
  }

  // The launch view's steps for the stored Microsoft account from call `id` on: its refresh, and
  // only when that succeeded the launch with the account it answered (call `id + 1`), waited for
  // until the game has ended. Answers the refresh's answer.
  Json launch_microsoft(ChildProcess& launcher, int id) {
    Json refreshed =
        testing::call_and_wait(launcher, id, account_command("cmd_microsoft_refresh_account"),
                               {{"uuid", kMicrosoftUuid}, {"forceRefresh", false}});
    if (refreshed["ok"] != true) return refreshed;
    launch(launcher, id + 1, {{"type", "Microsoft"}, {"data", refreshed["value"]}}, 1);
    return refreshed;
  }

  // The launch view's steps for an authentication server's account from call `id` on: its
  // validation; when the server no longer takes the token, its refresh (call `id + 1`) and the
  // stored account updated (`id + 2`); then, unless the refresh failed, the launch with the
  // account (`id + 3`). Answers the account launched with, or the failed refresh's answer.
  Json launch_yggdrasil(ChildProcess& launcher, int id, Json account, size_t game) {
    Json valid = testing::call_and_wait(
        launcher, id, account_command("cmd_yggdrasil_validate_account"), {{"account", account}});
    EXPECT_EQ(valid["ok"], true) << valid;
    if (valid["value"] != true) {
      Json refreshed =
          testing::call_and_wait(launcher, id + 1, account_command("cmd_yggdrasil_refresh_account"),
                                 {{"account", account}});
      if (refreshed["ok"] != true) return refreshed;
      account = refreshed["value"];
      Json updated =
          testing::call_and_wait(launcher, id + 2, account_command("cmd_yggdrasil_update_account"),
                                 {{"accountKey", account["identifier"]}, {"account", account}});
      EXPECT_EQ(updated["ok"], true) << updated;
    }
    launch(launcher, id + 3, {{"type", "Yggdrasil"}, {"data", account}}, game);
    return account;
  }

  // Launches with `account` (call `id`) and waits until game number `game` of this launcher has
  // ended.
  void launch(ChildProcess& launcher, int id, Json account, size_t game) {
    ask(launcher, id, spawn(id, quick(std::move(account)), id));
    wait_for_log(launcher, testing::kExitedCleanly, game);
  }

  void add_account(ChildProcess& launcher, int id, std::string_view kind, const Json& account) {
    Json added = testing::call_and_wait(
        launcher, id, account_command("cmd_" + std::string(kind) + "_add_account"),
        {{"account", account}});
    EXPECT_EQ(added["ok"], true) << added;
  }

  // The one stored account of an account file.
  Json stored(std::string_view file) const {
    Json accounts = Json::parse(testing::read_text(data_ / "accounts" / file));
    EXPECT_EQ(accounts.size(), 1u) << accounts;
    return accounts.empty() ? Json() : accounts[0];
  }
  // A token of the account file opened with the data folder's key; empty when it is not sealed.
  std::string opened(const Json& sealed) const {
    std::string text = sealed;
    EXPECT_TRUE(shared::is_protected(text)) << text;
    return shared::unprotect(text, data_).value_or("");
  }

  std::vector<std::string> microsoft_paths() const {
    std::vector<std::string> paths;
    for (const auto& r : microsoft_.http().requests()) paths.push_back(r.path);
    return paths;
  }

  testing::FakeMicrosoft microsoft_;
  FakeAuthServer server_;
};

TEST_F(RefreshOnLaunch, AnExpiredMicrosoftTokenIsRefreshedAndOnlyTheNewOneReachesTheGame) {
  auto launcher = installed_launcher();
  add_account(*launcher, 3, "microsoft", stored_microsoft(unix_now() - 60));
  auto before = unix_now();
  Json refreshed = launch_microsoft(*launcher, 4);
  auto run = finish(*launcher);

  ASSERT_EQ(refreshed["ok"], true) << refreshed;
  EXPECT_TRUE(run.value(5).is_number_unsigned());
  auto grants = microsoft_.http().requests_to(ms::kTokenPath);
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(ms::param(grants[0].body, "grant_type"), "refresh_token") << grants[0].body;
  EXPECT_EQ(ms::param(grants[0].body, "refresh_token"), kStaleRefreshToken) << grants[0].body;
  // The new Microsoft token goes through the Xbox services to a new game token.
  auto paths = microsoft_paths();
  EXPECT_EQ(std::vector(paths.begin(), paths.begin() + std::min<size_t>(paths.size(), 5)),
            (std::vector<std::string>{std::string(ms::kTokenPath), std::string(ms::kXboxPath),
                                      std::string(ms::kXstsPath), std::string(ms::kLoginPath),
                                      std::string(ms::kProfilePath)}));
  auto xbox = microsoft_.http().requests_to(ms::kXboxPath);
  ASSERT_EQ(xbox.size(), 1u);
  EXPECT_NE(xbox[0].body.find("d=" + std::string(ms::kAccessToken)), std::string::npos)
      << xbox[0].body;

  Json game = game_run();
  EXPECT_EQ(game_option(game, "--accessToken"), ms::kMinecraftToken);
  EXPECT_EQ(game_option(game, "--username"), "Steve");
  EXPECT_EQ(game.dump().find(kStaleMinecraftToken), std::string::npos);
  // The game's output and the log keep every token out, the new one masked.
  EXPECT_EQ(run.log_count("(Session ID is token:******)"), 1u);
  for (const auto& line : run.logs) {
    for (auto token : {kStaleMinecraftToken, ms::kMinecraftToken, kStaleRefreshToken}) {
      EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
  }

  Json account = stored("microsoft.json");
  EXPECT_EQ(opened(account["minecraft_access_token"]), ms::kMinecraftToken);
  EXPECT_EQ(opened(account["refresh_token"]), ms::kRefreshToken);
  EXPECT_GE(account["expires_at"].get<std::int64_t>(),
            before + static_cast<std::int64_t>(ms::kMinecraftTokenLifetime));
  EXPECT_EQ(account["expires_at"], refreshed["value"]["expires_at"]);
}

TEST_F(RefreshOnLaunch, AMicrosoftTokenIsRefreshedOnceItExpiresWithinFourHours) {
  struct Case {
    const char* label;
    std::int64_t expires_in;
    bool refreshed;
  };
  const Case cases[] = {{"expired a second ago", -1, true},
                        {"expires in a minute", 60, true},
                        {"expires a minute short of four hours", kFourHours - 60, true},
                        {"expires a minute past four hours", kFourHours + 60, false},
                        {"expires in a day", 86400, false}};
  ChildProcess launcher({testing::launcher_binary(), "--headless"}, env_);
  add_account(launcher, 1, "microsoft", stored_microsoft(0));
  int id = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto grants = microsoft_.http().requests_to(ms::kTokenPath).size();
    Json update = testing::call_and_wait(
        launcher, id++, account_command("cmd_microsoft_update_account"),
        {{"uuid", kMicrosoftUuid}, {"account", stored_microsoft(unix_now() + c.expires_in)}});
    EXPECT_EQ(update["ok"], true) << update;
    Json refreshed =
        testing::call_and_wait(launcher, id++, account_command("cmd_microsoft_refresh_account"),
                               {{"uuid", kMicrosoftUuid}, {"forceRefresh", false}});
    ASSERT_EQ(refreshed["ok"], true) << refreshed;
    EXPECT_EQ(microsoft_.http().requests_to(ms::kTokenPath).size() - grants, c.refreshed ? 1u : 0u);
    EXPECT_EQ(refreshed["value"]["minecraft_access_token"],
              std::string(c.refreshed ? ms::kMinecraftToken : kStaleMinecraftToken));
  }
  launcher.close_input();
  EXPECT_EQ(launcher.wait(std::chrono::seconds(20)), 0) << launcher.err();
}

TEST_F(RefreshOnLaunch, AServerTokenNoLongerTakenIsRefreshedStoredAndGivenToTheGame) {
  const std::string api_root = server_.api_root();
  auto launcher = installed_launcher();
  Json stale = testing::yggdrasil_account(api_root, kStaleServerToken);
  add_account(*launcher, 3, "yggdrasil", stale);
  Json launched = launch_yggdrasil(*launcher, 10, stale, 1);
  Json first_game = game_run();
  // The next launch finds the token taken and refreshes nothing.
  Json again = launch_yggdrasil(*launcher, 20, launched, 2);
  auto run = finish(*launcher);

  EXPECT_TRUE(run.value(13).is_number_unsigned());
  EXPECT_TRUE(run.value(23).is_number_unsigned());
  EXPECT_EQ(run.answer(21), nullptr) << "a token the server takes is not refreshed";
  auto validations = server_.http().requests_to("/api/authserver/validate");
  ASSERT_EQ(validations.size(), 2u);
  EXPECT_EQ(Json::parse(validations[0].body),
            (Json{{"accessToken", kStaleServerToken}, {"clientToken", "client"}}));
  auto refreshes = server_.http().requests_to("/api/authserver/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  Json refresh = Json::parse(refreshes[0].body);
  EXPECT_EQ(refresh["accessToken"], std::string(kStaleServerToken));
  EXPECT_EQ(refresh["clientToken"], "client");
  EXPECT_EQ(launched["access_token"], std::string(FakeAuthServer::kRefreshedToken));
  EXPECT_EQ(again, launched);

  for (const Json& game : {first_game, game_run()}) {
    EXPECT_EQ(game_option(game, "--accessToken"), FakeAuthServer::kRefreshedToken);
    EXPECT_EQ(game.dump().find(kStaleServerToken), std::string::npos);
    // The agent is pointed at the account's own server, with that server's metadata.
    auto agent = "-javaagent:" + (data_ / "authlib-injector.jar").string() + "=" + api_root;
    auto prefetched =
        "-Dauthlibinjector.yggdrasil.prefetched=" + shared::base64_encode(server_metadata().dump());
    for (const std::string& option :
         {agent, std::string("-Dauthlibinjector.side=client"), prefetched}) {
      EXPECT_EQ(std::count(game["jvm"].begin(), game["jvm"].end(), Json(option)), 1)
          << option << "\n"
          << game["jvm"];
    }
  }
  EXPECT_EQ(run.log_count("] [fake agent] authentication server: " + api_root), 2u);
  EXPECT_EQ(run.log_count("(Session ID is token:******)"), 2u);
  for (const auto& line : run.logs) {
    for (auto token : {kStaleServerToken, FakeAuthServer::kRefreshedToken}) {
      EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
  }
  Json account = stored("yggdrasil-accounts.json");
  EXPECT_EQ(opened(account["access_token"]), FakeAuthServer::kRefreshedToken);
  EXPECT_EQ(account["identifier"], std::string(testing::kIdentifier));
}

TEST_F(RefreshOnLaunch, ARefreshTheServiceRefusesStartsNoGameAndKeepsTheStoredAccount) {
  microsoft_.http().on("POST", std::string(ms::kTokenPath),
                       FakeReply::json({{"error", "invalid_grant"},
                                        {"error_description", "AADSTS70000: The grant expired."}},
                                       400));
  server_.http().on("POST", "/api/authserver/refresh", FakeAuthServer::forbidden());
  auto launcher = installed_launcher();
  add_account(*launcher, 3, "microsoft", stored_microsoft(unix_now() - 60));
  Json stale = testing::yggdrasil_account(server_.api_root(), kStaleServerToken);
  add_account(*launcher, 4, "yggdrasil", stale);
  Json microsoft = launch_microsoft(*launcher, 10);
  Json server = launch_yggdrasil(*launcher, 20, stale, 1);
  auto run = finish(*launcher);

  EXPECT_EQ(microsoft["ok"], false) << microsoft;
  EXPECT_EQ(microsoft["error"]["kind"], "HttpResponse") << microsoft;
  EXPECT_EQ(server["ok"], false) << server;
  // The server's refusal is no refresh reply: it fails as the reply the client cannot read.
  EXPECT_EQ(server["error"]["kind"], "Network") << server;
  for (int launch : {11, 23}) EXPECT_EQ(run.answer(launch), nullptr) << launch;
  EXPECT_EQ(microsoft_paths(), std::vector<std::string>{std::string(ms::kTokenPath)})
      << "nothing more is asked once the refresh is refused";
  EXPECT_FALSE(fs::exists(instance_dir() / "fake-game-run.json")) << "no game started";
  EXPECT_FALSE(fs::exists(data_ / "statistics.json"));
  // The stored accounts keep their tokens for a sign-in or a later refresh.
  Json microsoft_account = stored("microsoft.json");
  EXPECT_EQ(opened(microsoft_account["refresh_token"]), kStaleRefreshToken);
  EXPECT_EQ(opened(microsoft_account["minecraft_access_token"]), kStaleMinecraftToken);
  EXPECT_EQ(opened(stored("yggdrasil-accounts.json")["access_token"]), kStaleServerToken);
}

}  // namespace
}  // namespace brask
