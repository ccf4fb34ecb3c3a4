// The Microsoft login task through its commands: the device flow with its waits on the fake
// clock, the browser flow with its state and proof key, one sign-in at a time and the cancel.
#include "account/microsoft/login_task.hpp"

#include <gtest/gtest.h>

#include "account/microsoft/browser_login.hpp"
#include "account/microsoft/microsoft_testing.hpp"
#include "shared/json_write.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace brask::account {
namespace {

namespace fake = brask::testing::fake_microsoft;
using brask::testing::FakeReply;
using brask::testing::FakeRequest;

// The jobs the sign-in chain announces after either first half, in order.
const std::vector<std::string> kChainJobs = {"XboxAuthenticate", "XstsAuthenticate",
                                             "MinecraftAuthenticate", "GetProfile", "SaveAccount"};

std::vector<std::string> joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class LoginTask : public WithMicrosoftCommands {
 protected:
  // Answers the polls with `replies` in turn (the last repeating) and notes when each came.
  void script_polls(std::vector<FakeReply> replies) {
    // The handler runs on the server's thread, so the times are recorded under `mutex_`. Example
    // with two replies: the first poll gets `replies[0]`, the second and every later one get
    // `replies[1]`.
    services_.http().on("POST", std::string(fake::kTokenPath), [this, replies](const FakeRequest&) {
      std::lock_guard lock(mutex_);
      poll_times_.push_back(clock_.elapsed_seconds());
      return replies[std::min(poll_times_.size(), replies.size()) - 1];
    });
  }
  // Returns a copy taken under the lock, because polls may still be arriving.
  std::vector<double> poll_times() {
    std::lock_guard lock(mutex_);
    return poll_times_;
  }
  // A 400 reply whose `error` field is the device flow's status.
  static FakeReply poll_error(std::string error) {
    return FakeReply::json({{"error", error}, {"error_description", "..."}}, 400);
  }

  std::mutex mutex_;
  std::vector<double> poll_times_;
};

TEST_F(LoginTask, DeviceFlowWaitsPollsAndStoresTheAccount) {
  brask::testing::LogCapture logs;
  // With interval 5, the pending reply at 5 s is followed by slow_down at 10 s, which makes the
  // wait 10 s. The following pending reply comes at 20 s and success at 30 s.
  script_polls({poll_error("authorization_pending"), poll_error("slow_down"),
                poll_error("authorization_pending"), FakeReply::json(services_.token_reply())});
  auto answer = call("cmd_spawn_microsoft_login_task", login_args(1));
  ASSERT_TRUE(answer) << answer.error();
  // slow_down stretches this and every later wait by five seconds.
  EXPECT_EQ(poll_times(), (std::vector<double>{5, 10, 20, 30}));
  EXPECT_EQ(jobs(1),
            joined({"Prepare", "RequestDeviceCode", "WaitingForAuthorization"}, kChainJobs));
  // The third record on channel 1 is the only one that carries `progress`.
  EXPECT_EQ(harness_.messages(1)[2].dump(),
            R"({"job":"WaitingForAuthorization","progress":{"user_code":"ABCD-EFGH",)"
            R"("verification_uri":"https://www.microsoft.com/link","expires_in":900,)"
            R"("interval":5}})");
  // The text form of the same record is logged exactly once.
  EXPECT_EQ(logs.count(log::Level::Info, "account::microsoft::login_task",
                       "Microsoft login progress: WaitingForAuthorization { user_code: "
                       "\"ABCD-EFGH\", verification_uri: \"https://www.microsoft.com/link\", "
                       "expires_in: 900, interval: 5 }"),
            1u);
  // The last poll carries the device code form-encoded, with its plus sign percent-encoded.
  EXPECT_EQ(sent_to(fake::kTokenPath).back().body,
            "grant_type=urn:ietf:params:oauth:grant-type:device_code&client_id=5c7e2b0f-1d3c-"
            "4e6a-8b7f-a2c6e0d4f815&device_code=device-code%2B1");

  auto stored = files().load_microsoft_accounts();
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_EQ(*answer, shared::to_json(stored->front()));
  EXPECT_EQ(stored->front().refresh_token, fake::kRefreshToken);
  // The clock stood at the start plus the 30 s of waiting when the profile came.
  EXPECT_EQ(stored->front().expires_at, 1'700'000'030u + fake::kMinecraftTokenLifetime);
  // No log line may hold the access token or the device code.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find("ms-access"), std::string::npos) << line;
    EXPECT_EQ(line.find("device-code"), std::string::npos) << line;
  }
}

// Each case sets its own device code. The polls get the given replies, and the case checks the
// error and the poll times measured from the start of that sign-in.
TEST_F(LoginTask, DeviceFlowEndings) {
  auto missing = [](std::string key) {
    return Json{{"kind", "MicrosoftResponseMissingKey"}, {"message", key}};
  };
  struct Case {
    std::uint64_t expires_in;
    std::uint64_t interval;
    std::vector<FakeReply> polls;
    Json error;
    std::vector<double> poll_times;
  } cases[] = {
      {15, 5, {poll_error("authorization_pending")}, {{"kind", "DeviceCodeExpired"}}, {5, 10}},
      {0, 5, {poll_error("authorization_pending")}, {{"kind", "DeviceCodeExpired"}}, {}},
      {900,
       0,
       {poll_error("authorization_pending"), poll_error("authorization_declined")},
       {{"kind", "AuthorizationDeclined"}},
       {1, 2}},
      {900, 5, {poll_error("bad_verification_code")}, {{"kind", "BadVerificationCode"}}, {5}},
      {900, 5, {poll_error("expired_token")}, {{"kind", "DeviceCodeExpired"}}, {5}},
      {900, 5, {poll_error("access_denied")}, missing("access_denied"), {5}},
      {900, 5, {FakeReply::json({{"access_token", "a"}})}, missing("refresh_token"), {5}},
      {900, 5, {FakeReply::json(Json::object())}, missing("access_token"), {5}},
      {900,
       5,
       {FakeReply::text("<html></html>", 502)},
       {{"kind", "HttpResponse"}, {"message", {{"status", 502}, {"body", "<html></html>"}}}},
       {5}},
  };
  // Every case gets a fresh channel, so its records are kept apart from earlier cases.
  std::uint64_t channel = 0;
  for (const auto& c : cases) {
    services_.device_code(c.expires_in, c.interval);
    // The fake clock keeps running across cases, so the poll times are made relative to this
    // start.
    double start = clock_.elapsed_seconds();
    {
      std::lock_guard lock(mutex_);
      poll_times_.clear();
    }
    script_polls(c.polls);
    auto answer = call("cmd_spawn_microsoft_login_task", login_args(++channel));
    ASSERT_FALSE(answer) << c.error;
    EXPECT_EQ(answer.error(), c.error);
    auto times = poll_times();
    for (double& t : times) t -= start;
    EXPECT_EQ(times, c.poll_times) << c.error;
  }
  // No case reaches the chain, and none stores an account.
  EXPECT_TRUE(sent_to(fake::kXboxPath).empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "accounts" / "microsoft.json"));
}

// The login address carries a fresh state and proof-key challenge. Replies with a wrong or missing
// state, or a callback address other than the registered one, are refused before any request. An
// accepted reply is used once.
TEST_F(LoginTask, BrowserFlowTakesOnlyTheRepliesOfItsOwnSignIn) {
  auto url = call("cmd_microsoft_browser_login_url");
  ASSERT_TRUE(url) << url.error();
  std::string address = *url;
  EXPECT_TRUE(address.starts_with(services_.http().url(
      "/identity/consumers/oauth2/v2.0/authorize?client_id=5c7e2b0f-1d3c-4e6a-8b7f-a2c6e0d4f815"
      "&response_type=code&redirect_uri=brask-launcher%3A%2F%2Foauth2%2Fmicrosoft%2Fcallback"
      "&response_mode=query&prompt=select_account&scope=XboxLive.signin%20offline_access"
      "&state=")))
      << address;
  EXPECT_TRUE(address.ends_with("&code_challenge_method=S256")) << address;
  std::string state = fake::param(address, "state");
  std::string challenge = fake::param(address, "code_challenge");
  // Both the state and the challenge are 43 characters long.
  EXPECT_EQ(state.size(), 43u);
  EXPECT_EQ(challenge.size(), 43u);

  const std::string callback = "brask-launcher://oauth2/microsoft/callback?code=C&state=" + state;
  Json refused = {{"kind", "InvalidLoginCallback"}};
  std::uint64_t channel = 10;
  // The refused cases are: a state with an extra character, a null state, no state at all, a
  // callback with a different host and path, and a callback path with extra characters.
  for (Json extra :
       {Json{{"state", state + "x"}}, Json{{"state", nullptr}}, Json::object(),
        Json{{"state", state}, {"callbackUrl", "brask-launcher://evil/x?code=C"}},
        Json{{"state", state}, {"callbackUrl", "brask-launcher://oauth2/microsoft/callbacks"}}}) {
    Json args = login_args(++channel, "C");
    args.update(extra);
    EXPECT_EQ(call("cmd_spawn_microsoft_login_task", args).error(), refused) << extra;
    // A refused reply sends no progress records either.
    EXPECT_TRUE(harness_.messages(channel).empty());
  }
  EXPECT_TRUE(services_.http().requests().empty()) << "nothing is sent for a refused reply";

  // The code holds a plus sign to check that it is form-encoded in the redemption body.
  Json args = login_args(1, "M.C5+code");
  args["state"] = state;
  args["callbackUrl"] = callback;
  auto answer = call("cmd_spawn_microsoft_login_task", args);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(jobs(1), joined({"Prepare", "RedeemAccessToken"}, kChainJobs));
  auto redeemed = sent_to(fake::kTokenPath);
  ASSERT_EQ(redeemed.size(), 1u);
  std::string verifier = fake::param(redeemed[0].body, "code_verifier");
  EXPECT_EQ(redeemed[0].body,
            "client_id=5c7e2b0f-1d3c-4e6a-8b7f-a2c6e0d4f815&grant_type=authorization_code"
            "&code=M.C5%2Bcode&redirect_uri=brask-launcher%3A%2F%2Foauth2%2Fmicrosoft%2Fcallback"
            "&scope=XboxLive.signin%20offline_access&code_verifier=" +
                verifier);
  // The verifier sent with the code must hash to the challenge that was in the address.
  EXPECT_EQ(microsoft::pkce_challenge(verifier), challenge);

  // The sign-in is used up, and a new one lasts ten minutes.
  EXPECT_EQ(call("cmd_spawn_microsoft_login_task", args).error(), refused);
  std::string next = fake::param(std::string(*call("cmd_microsoft_browser_login_url")), "state");
  EXPECT_NE(next, state);
  // After a sleep of ten minutes and one second on the fake clock, the newer state has expired as
  // well.
  clock_.clock().sleep(std::chrono::minutes(10) + std::chrono::seconds(1), {});
  args["state"] = next;
  EXPECT_EQ(call("cmd_spawn_microsoft_login_task", args).error(), refused);
  // Only the single accepted reply ever reached the token endpoint.
  EXPECT_EQ(sent_to(fake::kTokenPath).size(), 1u);
}

TEST_F(LoginTask, OneAtATimeAndACancelEndsItAtOnce) {
  brask::testing::LogCapture logs;
  // A cancel with no sign-in running returns null and logs no warning.
  EXPECT_EQ(call("cmd_cancel_microsoft_login_task"), Json(nullptr));
  EXPECT_EQ(
      logs.count(log::Level::Warn, "account::microsoft_commands", "Cancelling Microsoft login!"),
      0u);

  // The first sign-in waits on its poll, which the service holds back.
  services_.http().on("POST", std::string(fake::kTokenPath), FakeReply::stalling("{}", 0));
  auto first = start("cmd_spawn_microsoft_login_task", login_args(1));
  ASSERT_TRUE(services_.http().wait_for_stall());
  // A second sign-in is refused while the first is running.
  EXPECT_EQ(call("cmd_spawn_microsoft_login_task", login_args(2)).error(),
            (Json{{"kind", "LoginInProgress"}}));
  EXPECT_EQ(call("cmd_cancel_microsoft_login_task"), Json(nullptr));
  auto aborted = first.get();
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error()["kind"], "Aborted");
  EXPECT_TRUE(std::string(aborted.error()["message"]).ends_with(" was cancelled"));
  std::vector<std::string> warnings;
  for (const auto& record : logs.records()) {
    if (record.target == "account::microsoft_commands") warnings.push_back(record.message);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Cancelling Microsoft login!", "Microsoft login cancelled"}));
  // The cancelled sign-in sends nothing after WaitingForAuthorization.
  EXPECT_EQ(jobs(1),
            (std::vector<std::string>{"Prepare", "RequestDeviceCode", "WaitingForAuthorization"}));

  // A new sign-in starts normally and stores its account.
  services_.http().release_stalled();
  services_.http().on("POST", std::string(fake::kTokenPath),
                      FakeReply::json(services_.token_reply()));
  auto second = call("cmd_spawn_microsoft_login_task", login_args(3));
  ASSERT_TRUE(second) << second.error();
  // Channel 1 still holds three records, so the cancelled task sent nothing after it ended.
  EXPECT_EQ(jobs(1).size(), 3u) << "nothing more is sent for the cancelled sign-in";
}

TEST_F(LoginTask, ACancelInterruptsTheWaitBetweenPolls) {
  // With real clocks and a 600 s interval, the test can only finish within its 30 s limit if the
  // cancel wakes the sleep.
  auto state = std::make_shared<MicrosoftState>();  // the system's clocks
  app_.manage(state);
  services_.device_code(900, 600);
  auto pending = start("cmd_spawn_microsoft_login_task", login_args(1));
  // Three records mean the task has reached the wait before its first poll.
  ASSERT_TRUE(brask::testing::eventually([&] { return harness_.messages(1).size() == 3; }));
  EXPECT_EQ(call("cmd_cancel_microsoft_login_task"), Json(nullptr));
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(pending.get().error()["kind"], "Aborted");
  // The cancel lands during the first wait, so no poll is ever sent.
  EXPECT_TRUE(sent_to(fake::kTokenPath).empty());
}

// Two stored accounts; the first has the same profile id the fake service returns.
TEST_F(LoginTask, ASignInOfAStoredAccountReplacesItAtTheEnd) {
  MicrosoftAccount old;
  old.refresh_token = "old";
  old.profile.uuid = *shared::parse_uuid(fake::kProfileId);
  old.profile.profile_name = "Steve";
  MicrosoftAccount other = old;
  other.profile.uuid = *shared::parse_uuid("853c80ef3c3749fdaa49938b674adae6");
  ASSERT_TRUE(files().save_microsoft_accounts({old, other}));
  services_.device_code(900, 1);
  services_.http().on("POST", std::string(fake::kTokenPath),
                      FakeReply::json(services_.token_reply()));
  ASSERT_TRUE(call("cmd_spawn_microsoft_login_task", login_args(1)));
  auto stored = files().load_microsoft_accounts();
  ASSERT_TRUE(stored && stored->size() == 2);
  // The account with another id keeps its place. The signed-in one is written last, with the new
  // refresh token.
  EXPECT_EQ((*stored)[0], other);
  EXPECT_EQ((*stored)[1].refresh_token, fake::kRefreshToken);
}

}  // namespace
}  // namespace brask::account
