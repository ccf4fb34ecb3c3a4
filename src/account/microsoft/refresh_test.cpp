// The refresh of a stored Microsoft account and the single steps of the sign-in, through their
// commands.
#include <gtest/gtest.h>

#include "account/microsoft/microsoft_testing.hpp"
#include "shared/json_write.hpp"
#include "support/log_capture.hpp"

namespace brask::account {
namespace {

namespace fake = brask::testing::fake_microsoft;
using brask::testing::FakeReply;

// The Unix time the fixture's clock reports, as the expiry arithmetic below relies on.
constexpr std::uint64_t kNow = 1'700'000'000;

// Tests the refresh command. The store helper writes the fake's profile with fixed tokens.
class Refresh : public WithMicrosoftCommands {
 protected:
  // The stored account: the fake profile, expiring at `expires_at`.
  MicrosoftAccount store(std::uint64_t expires_at) {
    // Fixed tokens let the request body show which refresh token was sent.
    MicrosoftAccount account;
    account.refresh_token = "stored-refresh";
    account.minecraft_access_token = "stored-access";
    account.expires_at = expires_at;
    account.profile.profile_name = "Steve";
    // The fake profile id, which args names as a literal uuid.
    account.profile.uuid = *shared::parse_uuid(fake::kProfileId);
    // Storing again for the same uuid is how the tests reset the expiry between steps.
    EXPECT_TRUE(files().add_microsoft_account(account));
    return account;
  }
  // forceRefresh set to true sends the refresh whatever the expiry.
  Json args(bool force) const {
    return {{"uuid", "069a79f4-44e9-4726-a5be-fca90e38aaf5"}, {"forceRefresh", force}};
  }
  // Reads back what the command saved; the account must exist, since the result is dereferenced.
  MicrosoftAccount stored() const { return *files().get_microsoft_account(uuid_); }

  Uuid uuid_ = *shared::parse_uuid(fake::kProfileId);
};

// The threshold is 14400 seconds: an expiry exactly that far away is left alone, and 14399 seconds
// away is refreshed.
TEST_F(Refresh, OnlyWhenTheTokenExpiresWithinFourHours) {
  brask::testing::LogCapture logs;
  auto fresh = store(kNow + 14400);
  auto answer = call("cmd_microsoft_refresh_account", args(false));
  ASSERT_TRUE(answer) << answer.error();
  // Unrefreshed, the answer is the stored record as is and no request is sent.
  EXPECT_EQ(*answer, shared::to_json(fresh));
  EXPECT_TRUE(services_.http().requests().empty());
  EXPECT_EQ(logs.count(log::Level::Info, "account::microsoft",
                       "Checking account: 069a79f4-44e9-4726-a5be-fca90e38aaf5"),
            1u);
  EXPECT_EQ(logs.count(log::Level::Info, "account::microsoft",
                       "The access token will expire in 14400 seconds, no need to refresh."),
            1u);

  // One second less crosses the threshold: 14399 is under 14400.
  store(kNow + 14399);
  answer = call("cmd_microsoft_refresh_account", args(false));
  ASSERT_TRUE(answer) << answer.error();
  // Exactly one refresh grant, carrying the stored refresh token.
  auto token = sent_to(fake::kTokenPath);
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].body,
            "client_id=5c7e2b0f-1d3c-4e6a-8b7f-a2c6e0d4f815&grant_type=refresh_token"
            "&refresh_token=stored-refresh&redirect_uri=brask-launcher%3A%2F%2Foauth2%2Fmicrosoft"
            "%2Fcallback&scope=XboxLive.signin%20offline_access");
  // The answer carries the fake's new tokens and an expiry of now plus the Minecraft token
  // lifetime, and the same record is saved.
  EXPECT_EQ((*answer)["refresh_token"], fake::kRefreshToken);
  EXPECT_EQ((*answer)["minecraft_access_token"], fake::kMinecraftToken);
  EXPECT_EQ((*answer)["expires_at"], kNow + fake::kMinecraftTokenLifetime);
  EXPECT_EQ(*answer, shared::to_json(stored()));
  EXPECT_EQ(logs.count(log::Level::Info, "account::microsoft",
                       "Start refreshing the account: 069a79f4-44e9-4726-a5be-fca90e38aaf5"),
            1u);

  // Forced, whatever the expiry, without the check.
  store(UINT64_MAX);
  // The "Checking account" line is still logged on a forced call, so its count reaches two.
  ASSERT_TRUE(call("cmd_microsoft_refresh_account", args(true)));
  EXPECT_EQ(sent_to(fake::kTokenPath).size(), 2u);
  EXPECT_EQ(logs.count(log::Level::Info, "account::microsoft",
                       "Checking account: 069a79f4-44e9-4726-a5be-fca90e38aaf5"),
            2u);
}

// The Microsoft grant succeeds but a later step of the chain fails.
TEST_F(Refresh, TheNewRefreshTokenIsKeptWhenTheChainFails) {
  auto before = store(kNow);
  // XSTS answers 401 with an XErr body and no "Token" key; the command reports the missing key
  // rather than the status.
  services_.http().on("POST", std::string(fake::kXstsPath),
                      FakeReply::json({{"XErr", 2148916233}}, 401));
  EXPECT_EQ(call("cmd_microsoft_refresh_account", args(false)).error(),
            (Json{{"kind", "MicrosoftResponseMissingKey"}, {"message", "Token"}}));
  // Only the refresh token changes; the access token and expiry stay as stored.
  MicrosoftAccount expected = before;
  expected.refresh_token = fake::kRefreshToken;
  EXPECT_EQ(stored(), expected);

  // A failed grant writes nothing.
  services_.http().on("POST", std::string(fake::kTokenPath),
                      FakeReply::json({{"error", "invalid_grant"}}, 400));
  // A 400 from the grant comes back as HttpResponse, and the record stays as the previous call
  // left it.
  EXPECT_EQ(call("cmd_microsoft_refresh_account", args(true)).error()["kind"], "HttpResponse");
  EXPECT_EQ(stored(), expected);
}

// Two refreshes of one account at once take turns: both answer the same record, yet only one
// request reaches the token service and one the Xbox service.
TEST_F(Refresh, RefreshesOfOneAccountTakeTurns) {
  store(kNow);
  FakeReply slow = FakeReply::json(services_.token_reply());
  // The 200 ms delay keeps the first refresh in flight while the second starts.
  slow.delay = std::chrono::milliseconds(200);
  services_.http().on("POST", std::string(fake::kTokenPath), slow);
  // start runs the command without waiting, and get blocks for its answer.
  auto first = start("cmd_microsoft_refresh_account", args(false));
  auto second = start("cmd_microsoft_refresh_account", args(false));
  auto a = first.get();
  auto b = second.get();
  // Prints whichever error exists when one side failed.
  ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(sent_to(fake::kTokenPath).size(), 1u);
  EXPECT_EQ(sent_to(fake::kXboxPath).size(), 1u);
}

// With no stored account the error is AccountNotfound with the uuid; with no clock time it is an
// Io error, raised before any request.
TEST_F(Refresh, WhatCannotBeRefreshed) {
  EXPECT_EQ(
      call("cmd_microsoft_refresh_account", args(false)).error(),
      (Json{{"kind", "AccountNotfound"}, {"message", "069a79f4-44e9-4726-a5be-fca90e38aaf5"}}));
  store(kNow);
  // The fake clock now reports no Unix time.
  clock_.set_unix(std::nullopt);
  EXPECT_EQ(call("cmd_microsoft_refresh_account", args(false)).error(),
            (Json{{"kind", "Io"}, {"message", "Incorrect System Time"}}));
  EXPECT_TRUE(services_.http().requests().empty());
}

// The single-step commands answer the service replies as JSON and write no account file.
TEST_F(Refresh, TheSingleStepsAnswerWhatTheyGotAndStoreNothing) {
  auto device = call("cmd_microsoft_request_device_code");
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(device->dump(),
            R"({"user_code":"ABCD-EFGH","device_code":"device-code+1",)"
            R"("verification_uri":"https://www.microsoft.com/link","expires_in":900,)"
            R"("interval":5,"message":"To sign in, use a web browser."})");
  // Success is the status "success" plus both tokens and expires_in.
  auto polled = call("cmd_microsoft_poll_device_code", {{"deviceCode", "device-code+1"}});
  ASSERT_TRUE(polled) << polled.error();
  EXPECT_EQ(polled->dump(), R"({"status":"success","access_token":"ms-access",)"
                            R"("refresh_token":"ms-refresh","expires_in":3600})");
  auto redeemed = call("cmd_microsoft_redeem_access_token", {{"code", "C"}});
  ASSERT_TRUE(redeemed) << redeemed.error();
  EXPECT_EQ(redeemed->dump(), R"({"access_token":"ms-access","refresh_token":"ms-refresh"})");
  // With no verifier argument, the redemption body has no code_verifier at all.
  EXPECT_EQ(sent_to(fake::kTokenPath).back().body.find("code_verifier"), std::string::npos);

  // The answered account keeps the refresh token it was given and takes its profile from the fake
  // service.
  auto account = call("cmd_microsoft_access_token_auth_flow",
                      {{"accessToken", "ms-access"}, {"refreshToken", "given-refresh"}});
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ((*account)["refresh_token"], "given-refresh");
  EXPECT_EQ((*account)["profile"]["profile_name"], "Steve");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accounts" / "microsoft.json"));
  // A missing deviceCode is rejected while the arguments are read, and the message names the key.
  EXPECT_EQ(call("cmd_microsoft_poll_device_code").error(),
            "invalid args `deviceCode` for command `cmd_microsoft_poll_device_code`: command "
            "cmd_microsoft_poll_device_code missing required key deviceCode");
}

}  // namespace
}  // namespace brask::account
