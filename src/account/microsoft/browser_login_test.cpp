/*
 * Tests the pending sign-in's life cycle (replacement, refusal, the ten-minute limit, use-once),
 * the challenge derivation and which deep links count as the callback.
 */
#include "account/microsoft/browser_login.hpp"

#include <gtest/gtest.h>

namespace brask::account::microsoft {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(BrowserLogin, OnlyThePendingStateWhileItIsYoung) {
  BrowserLogins logins;
  BrowserLogins::TimePoint start{};
  EXPECT_EQ(logins.take("anything", start).error(), "no browser sign-in is pending");

  // Cuts the state out of a sign-in address: it starts after "&state=" (7 characters) and runs to
  // the next '&'.
  auto state_of = [](const std::string& url) {
    auto at = url.find("&state=") + 7;
    return url.substr(at, url.find('&', at) - at);
  };
  std::string first = state_of(logins.begin(start));
  std::string second = state_of(logins.begin(start));
  EXPECT_NE(first, second);
  // The second begin replaced the first, so the first state now fails the comparison rather than
  // finding nothing pending.
  EXPECT_EQ(logins.take(first, start).error(), "the reply's state is not the pending sign-in's")
      << "a new sign-in replaces the pending one";
  EXPECT_EQ(logins.take(std::nullopt, start).error(), "the reply carries no state");
  // A state one character short is refused by the length check, not by the byte comparison.
  EXPECT_EQ(logins.take(second.substr(1), start).error(),
            "the reply's state is not the pending sign-in's");
  // Exactly at the ten-minute lifetime the sign-in is still accepted, because expiry needs
  // strictly more time.
  auto verifier = logins.take(second, start + minutes(10));
  ASSERT_TRUE(verifier) << verifier.error();
  // 32 random bytes encode to 43 base64url characters without padding.
  EXPECT_EQ(verifier->size(), 43u);
  EXPECT_EQ(logins.take(second, start).error(), "no browser sign-in is pending") << "used up";

  std::string third = state_of(logins.begin(start));
  // One second past the lifetime the reply is refused as expired.
  EXPECT_EQ(logins.take(third, start + minutes(10) + seconds(1)).error(),
            "the browser sign-in has expired");
}

TEST(BrowserLogin, ChallengeAndCallback) {
  // As `openssl dgst -sha256 -binary | base64`, in the URL-safe alphabet without padding.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mJ92K9ZTaIN1Jqo0dIxKyxUq09W64Y"),
            "f0g7rn2jR6aP1SMIYMNDLKbK7-AezHWXvEXh7eAlvHk");

  // Upper-case scheme and host and a '#' suffix still match. A changed path case, a trailing
  // slash, another host or scheme, or a truncated path do not.
  struct Case {
    std::string_view url;
    bool callback;
  } cases[] = {
      {"brask-launcher://oauth2/microsoft/callback?code=M.C5&state=s", true},
      {"brask-launcher://oauth2/microsoft/callback", true},
      {"BRASK-LAUNCHER://OAuth2/microsoft/callback#x", true},
      {"brask-launcher://oauth2/microsoft/callback/?code=c", false},
      {"brask-launcher://oauth2/Microsoft/callback?code=c", false},
      {"brask-launcher://evil/microsoft/callback?code=c", false},
      {"brask-launcher://oauth2.evil/microsoft/callback?code=c", false},
      {"brask-launcher://oauth2@evil/microsoft/callback?code=c", false},
      {"https://oauth2/microsoft/callback?code=c", false},
      {"brask-launcher://oauth2/microsoft/callbac", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_login_callback(c.url), c.callback) << c.url;
}

}  // namespace
}  // namespace brask::account::microsoft
