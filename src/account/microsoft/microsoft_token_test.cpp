/*
 * Tests the four token requests against a fake identity service. It checks the exact form body
 * each request sends, including which pieces stay fixed and how varying values are
 * percent-encoded. It also checks how device-code, poll and token replies become results or
 * errors, that the client id comes from a setting, and how a web page or an unreachable host is
 * reported. The fixture's last_body counts requests per path, so each check sees exactly one new
 * request. reply swaps the fake's answer for a path before each case.
 */
#include "account/microsoft/microsoft_token.hpp"

#include <gtest/gtest.h>

#include "account/microsoft/microsoft_testing.hpp"
#include "shared/json_write.hpp"

namespace brask::account::microsoft {
namespace {

namespace fake = brask::testing::fake_microsoft;
using brask::testing::FakeReply;
using Kind = AccountError::Kind;

// The default client id as it opens every form body; a setting can replace it, as
// TheClientIdIsASetting shows.
constexpr std::string_view kClient = "client_id=5c7e2b0f-1d3c-4e6a-8b7f-a2c6e0d4f815";
// The tail of the authorization-code and refresh bodies, percent-encoded (":" as %3A, "/" as %2F,
// space as %20), whereas the device-code start body sends its scope with a raw space.
constexpr std::string_view kRedirectAndScope =
    "&redirect_uri=brask-launcher%3A%2F%2Foauth2%2Fmicrosoft%2Fcallback"
    "&scope=XboxLive.signin%20offline_access";

// Adds per-path bookkeeping of sent requests and a shortcut for setting the fake's replies.
class TokenEndpoints : public WithFakeMicrosoft {
 protected:
  // The body of the one request sent to `path` since the last call.
  std::string last_body(std::string_view path) {
    // Every request recorded for the path so far; the newest is the one checked.
    auto sent = sent_to(path);
    // Exactly one new request since the last call for this path: with 2 seen before, 3 now passes
    // and 4 fails.
    EXPECT_EQ(sent.size(), seen_[std::string(path)] + 1) << path;
    // The new count is recorded even when the check failed, so the next call measures from here.
    seen_[std::string(path)] = sent.size();
    // With nothing sent, back() would be invalid, so an empty body is returned instead.
    if (sent.empty()) return {};
    // Each token request must be a urlencoded form POST.
    EXPECT_EQ(sent.back().header("Content-Type"), "application/x-www-form-urlencoded");
    return sent.back().body;
  }
  // Sets the fake's answer to POSTs on `path` as `body` with `status`.
  void reply(std::string_view path, int status, std::string body) {
    services_.http().on("POST", std::string(path), FakeReply::text(std::move(body), status));
  }

  // Per path, the request count last_body has already accounted for; operator[] starts unseen
  // paths at zero.
  std::map<std::string, size_t> seen_;
};

// One pass over all four requests using the fake's default replies.
TEST_F(TokenEndpoints, FormBodiesKeepTheirFixedPiecesAndEncodeWhatVaries) {
  auto device = request_device_code();
  ASSERT_TRUE(device) << device.error().display();
  // The start body sends the scope after client_id, with a plain space rather than %20.
  EXPECT_EQ(last_body(fake::kDeviceCodePath),
            std::string(kClient) + "&scope=XboxLive.signin offline_access");
  // The device code's '+' survives into the result unencoded; it only gets encoded when sent back.
  EXPECT_EQ(shared::to_json(*device).dump(),
            R"({"user_code":"ABCD-EFGH","device_code":"device-code+1",)"
            R"("verification_uri":"https://www.microsoft.com/link","expires_in":900,)"
            R"("interval":5,"message":"To sign in, use a web browser."})");

  // The poll puts grant_type first, ahead of client_id, unlike the other grants; the '+' goes out
  // as %2B.
  ASSERT_TRUE(poll_device_code(device->device_code));
  EXPECT_EQ(last_body(fake::kTokenPath),
            "grant_type=urn:ietf:params:oauth:grant-type:device_code&" + std::string(kClient) +
                "&device_code=device-code%2B1");

  // Each special character is encoded: & as %26, = as %3D, % as %25, space as %20 and + as %2B.
  auto redeemed = redeem_authorization_code("M.C5_a&b=c%d +");
  ASSERT_TRUE(redeemed) << redeemed.error().display();
  EXPECT_EQ(*redeemed, (GetAccessTokenResult{"ms-access", "ms-refresh"}));
  EXPECT_EQ(last_body(fake::kTokenPath),
            std::string(kClient) + "&grant_type=authorization_code&code=M.C5_a%26b%3Dc%25d%20%2B" +
                std::string(kRedirectAndScope));
  // A verifier is appended last; its unreserved characters "-._~" and alphanumerics pass through
  // unencoded.
  ASSERT_TRUE(redeem_authorization_code("code", "v-._~Az09"));
  EXPECT_EQ(last_body(fake::kTokenPath),
            std::string(kClient) + "&grant_type=authorization_code&code=code" +
                std::string(kRedirectAndScope) + "&code_verifier=v-._~Az09");

  // '+', '/' and '=' become %2B, %2F and %3D, ahead of the same fixed tail as the redemption.
  ASSERT_TRUE(refresh_access_token("M.R3+x/y=="));
  EXPECT_EQ(last_body(fake::kTokenPath),
            std::string(kClient) + "&grant_type=refresh_token&refresh_token=M.R3%2Bx%2Fy%3D%3D" +
                std::string(kRedirectAndScope));
}

// The "microsoft_client_id" endpoint setting replaces the default id in the body.
TEST_F(TokenEndpoints, TheClientIdIsASetting) {
  set_endpoint("microsoft_client_id", "00000000-1111-2222-3333-444444444444");
  ASSERT_TRUE(request_device_code());
  EXPECT_EQ(sent_to(fake::kDeviceCodePath).at(0).body,
            "client_id=00000000-1111-2222-3333-444444444444&scope=XboxLive.signin offline_access");
}

// Device-code replies: unknown keys are ignored, a missing field fails as JsonParse, and a failure
// status keeps its whole body.
TEST_F(TokenEndpoints, DeviceCodeReplies) {
  // "extra" is a key the record does not have; reading still succeeds.
  Json device = Json::parse(R"({"user_code":"U","device_code":"D","verification_uri":"V",)"
                            R"("expires_in":900,"interval":5,"message":"M","extra":[1]})");
  reply(fake::kDeviceCodePath, 200, device.dump());
  auto read = request_device_code();
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(*read, (DeviceCodeResponse{"U", "D", "V", 900, 5, "M"}));

  // The same 200 reply without "message" no longer reads.
  device.erase("message");
  reply(fake::kDeviceCodePath, 200, device.dump());
  EXPECT_EQ(request_device_code().error().kind, Kind::JsonParse);
  // A 400 is not searched for its error text, unlike a poll reply.
  reply(fake::kDeviceCodePath, 400, R"({"error":"invalid_client"})");
  EXPECT_EQ(request_device_code().error(),
            AccountError::http_response(400, R"({"error":"invalid_client"})"));
}

TEST_F(TokenEndpoints, PollRepliesReadTheErrorWhateverTheStatus) {
  using Result = DeviceCodePollResult;
  // Expected outcomes: an "error" key always wins, even beside tokens on a 200. A 200 with no
  // "error" is success, and a token of the wrong type or a negative expires_in is left empty. Text
  // that is not JSON is JsonParse, and a non-success status with no "error" key is HttpResponse
  // with the body.
  struct Case {
    int status;
    std::string body;
    std::expected<Result, AccountError> expected;
  } cases[] = {
      {400, R"({"error":"authorization_pending"})", Result{"authorization_pending", {}, {}, {}}},
      {400, R"({"error":"slow_down","error_description":"x"})", Result{"slow_down", {}, {}, {}}},
      {200, R"({"error":"expired_token","access_token":"a"})", Result{"expired_token", {}, {}, {}}},
      {200, R"({})", Result{"success", {}, {}, {}}},
      {200, R"({"access_token":"a","refresh_token":"r","expires_in":3600})",
       Result{"success", "a", "r", 3600}},
      {200, R"({"access_token":1,"refresh_token":"r","expires_in":-1})",
       Result{"success", {}, "r", {}}},
      {200, "not json", std::unexpected(AccountError::of(Kind::JsonParse))},
      {502, "<html>bad gateway</html>",
       std::unexpected(AccountError::http_response(502, "<html>bad gateway</html>"))},
      {400, "{}", std::unexpected(AccountError::http_response(400, "{}"))},
  };
  for (const auto& c : cases) {
    reply(fake::kTokenPath, c.status, c.body);
    auto polled = poll_device_code("d");
    // Success and failure are compared first, so the dereferences below read the matching side.
    ASSERT_EQ(polled.has_value(), c.expected.has_value()) << c.body;
    if (polled) {
      EXPECT_EQ(*polled, *c.expected) << c.body;
    } else if (c.expected.error().kind == Kind::JsonParse) {
      EXPECT_EQ(polled.error().kind, Kind::JsonParse) << c.body;
    } else {
      // Other errors must match whole, status and body included.
      EXPECT_EQ(polled.error(), c.expected.error()) << c.body;
    }
  }
}

// Both tokens must be strings; access_token is checked before refresh_token, so an empty object
// names access_token.
TEST_F(TokenEndpoints, TokenRepliesNeedBothTokens) {
  struct Case {
    int status;
    std::string body;
    AccountError expected;
  } cases[] = {
      {200, R"({"access_token":"a"})",
       AccountError::with_text(Kind::MicrosoftResponseMissingKey, "refresh_token")},
      {200, R"({"access_token":1,"refresh_token":"r"})",
       AccountError::with_text(Kind::MicrosoftResponseMissingKey, "access_token")},
      {200, R"({})", AccountError::with_text(Kind::MicrosoftResponseMissingKey, "access_token")},
      {200, "", AccountError::of(Kind::JsonParse)},
      {401, "", AccountError::http_response(401, "")},
      {400, R"({"error":"invalid_grant"})",
       AccountError::http_response(400, R"({"error":"invalid_grant"})")},
  };
  for (const auto& c : cases) {
    reply(fake::kTokenPath, c.status, c.body);
    // The same reply answers both calls, so each case checks redemption and refresh alike.
    for (auto result : {redeem_authorization_code("c"), refresh_access_token("r")}) {
      ASSERT_FALSE(result) << c.body;
      // As with polls, JsonParse is matched by kind alone.
      if (c.expected.kind == Kind::JsonParse) {
        EXPECT_EQ(result.error().kind, Kind::JsonParse) << c.body;
      } else {
        EXPECT_EQ(result.error(), c.expected) << c.body;
      }
    }
  }
}

// A network's sign-in page answering in the identity platform's place is named as a web page
// with the address it stood in for, in every token request, rather than as JSON that failed.
TEST_F(TokenEndpoints, ASignInPageOfTheNetworkIsNamedAsAWebPage) {
  // An HTML page answered with 200, as a network's sign-in page would be.
  const std::string page = "<!DOCTYPE html><html><title>Guest Wi-Fi</title></html>";
  reply(fake::kDeviceCodePath, 200, page);
  reply(fake::kTokenPath, 200, page);
  // The expected error names the full URL the fake server gives for the path.
  auto named = [&](std::string_view path) {
    return AccountError::with_text(
        Kind::Network, "the answer for url (" + services_.http().url(path) +
                           ") is a web page (HTTP status 200 OK), not the expected file: a "
                           "network sign-in page is the likely cause");
  };
  // Each request reports the page the same way, each with its own address.
  EXPECT_EQ(request_device_code().error(), named(fake::kDeviceCodePath));
  EXPECT_EQ(poll_device_code("d").error(), named(fake::kTokenPath));
  EXPECT_EQ(redeem_authorization_code("c").error(), named(fake::kTokenPath));
  EXPECT_EQ(refresh_access_token("r").error(), named(fake::kTokenPath));
}

// Loopback port 1, where no listener is expected; the failure is a Network error, not an HTTP one.
TEST_F(TokenEndpoints, AServiceOutOfReachIsANetworkError) {
  set_endpoint("microsoft_identity", "http://127.0.0.1:1");
  EXPECT_EQ(request_device_code().error().kind, Kind::Network);
  EXPECT_EQ(refresh_access_token("r").error().kind, Kind::Network);
}

}  // namespace
}  // namespace brask::account::microsoft
