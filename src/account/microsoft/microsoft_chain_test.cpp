/*
 * Tests the shared sign-in chain and the picture fetch against fake services, with this process
 * pointed at them and a fake clock in place of the system's. `SignInChain::run` calls
 * `access_token_auth_flow` with the fake tokens and the fixture's clock, and each test then checks
 * what the fake services received through `sent_to`, what a recording channel got and what the log
 * captured. The cases cover a full sign-in with its exact request bodies and job messages, a table
 * of faulty replies with the error each step gives, the bounds and concurrency of picture fetches,
 * and the clock and header edge cases.
 */
#include "account/microsoft/microsoft_chain.hpp"

#include <gtest/gtest.h>

#include "account/microsoft/microsoft_testing.hpp"
#include "shared/base64.hpp"
#include "support/command_harness.hpp"
#include "support/log_capture.hpp"

namespace brask::account::microsoft {
namespace {

namespace fake = brask::testing::fake_microsoft;
using brask::testing::FakeReply;
using Kind = AccountError::Kind;

// Builds the expected embedding the same way `fetch_picture` documents it: the PNG data prefix
// followed by unpadded base64.
std::string data_url(std::string_view bytes) {
  return "data:image/png;base64," + shared::base64_encode_unpadded(bytes);
}

class SignInChain : public WithFakeMicrosoft {
 protected:
  // With no channel given, no job messages go out; `clock_` is new for each test and starts at the
  // fake clock's default of 1'700'000'000.
  std::expected<MicrosoftAccount, AccountError> run(std::optional<shell::Channel> channel = {}) {
    return access_token_auth_flow(fake::kAccessToken, std::string(fake::kRefreshToken), channel,
                                  clock_.clock());
  }

  FakeLoginClock clock_;
};

TEST_F(SignInChain, FromTheAccessTokenToTheProfileWithItsPictures) {
  auto outlet = std::make_shared<brask::testing::RecordingOutlet>();
  brask::testing::LogCapture logs;
  auto account = run(shell::Channel(7, outlet));
  ASSERT_TRUE(account) << account.error().display();

  EXPECT_EQ(account->refresh_token, fake::kRefreshToken);
  EXPECT_EQ(account->minecraft_access_token, fake::kMinecraftToken);
  // 1'700'086'400 is 86'400 seconds after the fake clock's start, and no wait moved the clock
  // during the run.
  EXPECT_EQ(account->expires_at, 1'700'086'400u);
  EXPECT_EQ(account->profile.profile_name, "Steve");
  EXPECT_EQ(account->profile.uuid.to_string(), "069a79f4-44e9-4726-a5be-fca90e38aaf5");
  EXPECT_EQ(account->profile.skins,
            (std::vector<Skin>{{"s1", "ACTIVE", "k1", data_url(fake::kSkinBytes), "CLASSIC"}}));
  EXPECT_EQ(account->profile.capes,
            (std::vector<Cape>{{"Migrator", "c1", "ACTIVE", data_url(fake::kCapeBytes)}}));

  auto xbox = sent_to(fake::kXboxPath);
  ASSERT_EQ(xbox.size(), 1u);
  // The access token goes out as the RPS ticket behind a "d=" prefix, and the site name and
  // relying party are the fixed service names.
  EXPECT_EQ(xbox[0].body,
            R"({"Properties":{"AuthMethod":"RPS","SiteName":"user.auth.xboxlive.com",)"
            R"("RpsTicket":"d=ms-access"},"RelyingParty":"http://auth.xboxlive.com",)"
            R"("TokenType":"JWT"})");
  auto xsts = sent_to(fake::kXstsPath);
  ASSERT_EQ(xsts.size(), 1u);
  EXPECT_EQ(xsts[0].body, R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
                          R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  auto login = sent_to(fake::kLoginPath);
  ASSERT_EQ(login.size(), 1u);
  // The identity token joins the Xbox reply's user hash and the XSTS token as "XBL3.0
  // x=<hash>;<token>".
  EXPECT_EQ(login[0].body, R"({"identityToken":"XBL3.0 x=user-hash; xsts-token"})");
  for (const auto* request : {&xbox[0], &xsts[0], &login[0]}) {
    EXPECT_EQ(request->header("Content-Type"), "application/json");
    EXPECT_EQ(request->header("Accept"), "application/json");
  }
  auto profile = sent_to(fake::kProfilePath);
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_EQ(profile[0].method, "GET");
  EXPECT_EQ(profile[0].header("Authorization"), "Bearer mc-access");
  EXPECT_EQ(profile[0].header("Content-Type"), "application/json");

  // Channel 7 gets exactly four job messages, one per step and in step order.
  EXPECT_EQ(Json(outlet->messages(7)).dump(),
            R"([{"job":"XboxAuthenticate"},{"job":"XstsAuthenticate"},)"
            R"({"job":"MinecraftAuthenticate"},{"job":"GetProfile"}])");
  for (const auto* line :
       {"Starting access token auth flow", "Successfully login Xbox", "Successfully verify XSTS",
        "Successfully get Minecraft access token", "Successfully get game profile"}) {
    EXPECT_EQ(logs.count(log::Level::Info, "account::microsoft", line), 1u) << line;
  }
  // No captured log line may contain any token, the refresh token or the user hash.
  for (const auto& line : logs.lines()) {
    for (std::string_view secret :
         {"ms-access", "ms-refresh", "xbl-token", "xsts-token", "mc-access", "user-hash"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

// Each case swaps in one faulty reply and expects the whole flow to fail, either with an exact
// error or with only a kind.
TEST_F(SignInChain, EachStepNamesWhatItsReplyLacks) {
  auto missing = [](std::string_view key) {
    return AccountError::with_text(Kind::MicrosoftResponseMissingKey, std::string(key));
  };
  struct Case {
    std::string_view method;
    std::string_view path;
    FakeReply reply;
    std::optional<AccountError> expected;  // nullopt: only the kind below
    // Cases that give neither an exact error nor a kind expect a JSON read failure: the profile's
    // 404 body, a skin entry missing a field, and an id that is not a UUID.
    Kind kind = Kind::JsonParse;
  } cases[] = {
      {"POST", fake::kXboxPath, FakeReply::text(R"({"Token":"t","DisplayClaims":{"xui":[]}})"),
       missing("xui_uhs")},
      {"POST", fake::kXboxPath, FakeReply::text(R"({"Token":"t","DisplayClaims":{"xui":{}}})"),
       missing("xui_uhs")},
      {"POST", fake::kXboxPath,
       FakeReply::text(R"({"Tokens":"t","DisplayClaims":{"xui":[{"uhs":"u"}]}})"),
       missing("xbl Token")},
      {"POST", fake::kXboxPath, FakeReply::text("<html>busy</html>", 503), std::nullopt,
       Kind::Network},
      // A network's sign-in page answering with success is no JSON that failed to read.
      {"POST", fake::kXstsPath, FakeReply::text("<!DOCTYPE html><html>Sign in</html>"),
       std::nullopt, Kind::Network},
      {"POST", fake::kXstsPath, FakeReply::text(R"({"Identity":"0","XErr":2148916233})", 401),
       missing("Token")},
      {"POST", fake::kLoginPath, FakeReply::text(R"({"access_token":"a","expires_in":86400.5})"),
       missing("expires_in")},
      {"POST", fake::kLoginPath, FakeReply::text(R"({"access_token":"a","expires_in":-1})"),
       missing("expires_in")},
      {"POST", fake::kLoginPath, FakeReply::text(R"({"expires_in":1})"), missing("access_token")},
      {"GET", fake::kProfilePath,
       FakeReply::text(R"({"path":"/minecraft/profile","error":"NOT_FOUND"})", 404), std::nullopt},
      {"GET", fake::kProfilePath,
       FakeReply::text(R"({"id":"069a79f444e94726a5befca90e38aaf5","name":"S","skins":[)"
                       R"({"id":"s","state":"A","url":"u","textureKey":"k"}],"capes":[]})"),
       std::nullopt},
      {"GET", fake::kProfilePath,
       FakeReply::text(R"({"id":"not-a-uuid","name":"S","skins":[],"capes":[]})"), std::nullopt},
      {"GET", fake::kProfilePath, FakeReply::text("<html>oops</html>", 500), std::nullopt,
       Kind::Network},
  };
  // Fresh fake services for each case, so that one case's replaced route never reaches the next
  // case.
  for (const auto& c : cases) {
    brask::testing::FakeMicrosoft services;
    services.http().on(std::string(c.method), std::string(c.path), c.reply);
    services.use_in_process(dir_.path());
    auto account = run();
    ASSERT_FALSE(account) << c.path << " " << c.reply.body;
    if (c.expected) {
      EXPECT_EQ(account.error(), *c.expected) << c.reply.body;
    } else {
      EXPECT_EQ(account.error().kind, c.kind) << c.reply.body << ": " << account.error().display();
    }
  }
}

// Shows that a 404 reply is still embedded: the bytes 0, 1, 2, 3 encode to "AAECAw". An
// unreachable port, a file address and text that is not a URL all give nullopt.
TEST_F(SignInChain, PicturesAreFetchedOverHttpOnlyAndWithinBounds) {
  services_.http().on("GET", "/textures/missing", FakeReply::text(std::string("\0\1\2\3", 4), 404));
  // One byte over the 4 MiB picture cap, so the fetch gives nullopt.
  services_.http().on("GET", "/textures/huge", FakeReply::text(std::string((4 << 20) + 1, 'x')));
  EXPECT_EQ(fetch_picture(services_.http().url("/textures/missing")),
            "data:image/png;base64,AAECAw");
  EXPECT_EQ(fetch_picture(services_.http().url("/textures/huge")), std::nullopt);
  EXPECT_EQ(fetch_picture("http://127.0.0.1:1/skin.png"), std::nullopt);
  EXPECT_EQ(fetch_picture("file:///etc/hostname"), std::nullopt);
  EXPECT_EQ(fetch_picture("not a url"), std::nullopt);

  // Capes are fetched four at a time and kept in the order they arrive; what cannot be fetched
  // keeps its address.
  Json profile = services_.profile_reply();
  // A skin address that is not http keeps its address instead of being embedded, as the check on
  // the skin's URL confirms.
  profile["skins"][0]["url"] = "file:///etc/hostname";
  profile["capes"] = Json::array();
  // Six capes, each delayed 50 ms so that their fetches overlap, plus one unreachable cape. The
  // results are compared as a set because their order follows arrival, and `max_in_flight` checks
  // the bound of four.
  for (int i = 0; i < 6; ++i) {
    std::string path = "/textures/cape" + std::to_string(i);
    FakeReply picture = FakeReply::text("cape" + std::to_string(i));
    picture.delay = std::chrono::milliseconds(50);
    services_.http().on("GET", path, picture);
    profile["capes"].push_back({{"alias", "a"},
                                {"id", std::to_string(i)},
                                {"state", "ACTIVE"},
                                {"url", services_.http().url(path)}});
  }
  profile["capes"].push_back(
      {{"alias", "a"}, {"id", "gone"}, {"state", "ACTIVE"}, {"url", "http://127.0.0.1:1/c"}});
  services_.http().on("GET", std::string(fake::kProfilePath), FakeReply::json(profile));
  auto account = run();
  ASSERT_TRUE(account) << account.error().display();
  EXPECT_EQ(account->profile.skins[0].url, "file:///etc/hostname");
  ASSERT_EQ(account->profile.capes.size(), 7u);
  std::set<std::string> urls;
  for (const auto& cape : account->profile.capes) urls.insert(cape.url);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(urls.contains(data_url("cape" + std::to_string(i))));
  EXPECT_TRUE(urls.contains("http://127.0.0.1:1/c"));
  EXPECT_LE(services_.http().max_in_flight(), 4u);

  // No pictures, no requests for them.
  profile["skins"] = Json::array();
  profile["capes"] = Json::array();
  services_.http().on("GET", std::string(fake::kProfilePath), FakeReply::json(profile));
  // A profile with no pictures costs exactly four requests: Xbox, XSTS, login and profile.
  size_t before = services_.http().requests().size();
  account = run();
  ASSERT_TRUE(account) << account.error().display();
  EXPECT_TRUE(account->profile.skins.empty() && account->profile.capes.empty());
  EXPECT_EQ(services_.http().requests().size(), before + 4);
}

// With no Unix time the flow ends with an Io error. Starting 10 seconds below UINT64_MAX, adding
// the token's lifetime would overflow, so `expires_at` must come out saturated at UINT64_MAX
// rather than wrapped.
TEST_F(SignInChain, ABrokenClockOrTokenEndsTheFlowCleanly) {
  clock_.set_unix(std::nullopt);
  EXPECT_EQ(run().error(), AccountError::with_text(Kind::Io, "Incorrect System Time"));

  clock_.set_unix(UINT64_MAX - 10);
  auto saturated = run();
  ASSERT_TRUE(saturated) << saturated.error().display();
  EXPECT_EQ(saturated->expires_at, UINT64_MAX);

  // A token that would end the header line is never sent.
  services_.http().on(
      "POST", std::string(fake::kLoginPath),
      FakeReply::json({{"access_token", "mc\r\nX-Injected: 1"}, {"expires_in", 1}}));
  // A game token holding CR LF must fail as a network error before any profile request is sent, so
  // the count of profile requests stays unchanged.
  size_t profiles = sent_to(fake::kProfilePath).size();
  EXPECT_EQ(run().error().kind, Kind::Network);
  EXPECT_EQ(sent_to(fake::kProfilePath).size(), profiles);
}

}  // namespace
}  // namespace brask::account::microsoft
