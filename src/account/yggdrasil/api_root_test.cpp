/*
 * Table-driven checks of the root parser: where appended segments land for accepted roots, which
 * error each refused root gives, and which host names count as loopback.
 */
#include "account/yggdrasil/api_root.hpp"

#include <gtest/gtest.h>

namespace brask::account::yggdrasil {
namespace {

using Kind = AccountError::Kind;

TEST(ApiRoot, SegmentsGoBehindThePathAsEntered) {
  struct Case {
    const char* root;
    const char* authenticate;
  } cases[] = {
      {"http://127.0.0.1:8080/api", "http://127.0.0.1:8080/api/authserver/authenticate"},
      // A trailing slash stays and makes an empty segment.
      {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080/api//authserver/authenticate"},
      {"https://auth.example", "https://auth.example/authserver/authenticate"},
      {"https://auth.example/", "https://auth.example/authserver/authenticate"},
      {"https://auth.example/api/yggdrasil?v=2#top",
       "https://auth.example/api/yggdrasil/authserver/authenticate?v=2#top"},
      {"HTTPS://Auth.Example:8443/a%20b",
       "HTTPS://Auth.Example:8443/a%20b/authserver/authenticate"},
  };
  for (const auto& c : cases) {
    auto root = parse_api_root(c.root);
    // ASSERT ends the test at the first refused root, before the next line dereferences it.
    ASSERT_TRUE(root) << c.root << ": " << root.error().display();
    EXPECT_EQ(endpoint_url(*root, {"authserver", "authenticate"}), c.authenticate) << c.root;
  }
  auto root = parse_api_root("https://auth.example/api");
  EXPECT_EQ(root->scheme, "https");
  EXPECT_EQ(root->host, "auth.example");
  // The id is given in upper case with hyphens and must come out as 32 lower-case hex digits.
  EXPECT_EQ(
      yggdrasil_profile_url(*root, *shared::parse_uuid("853C80EF-3C37-49FD-AA49-938B674ADAE6")),
      "https://auth.example/api/sessionserver/session/minecraft/profile/"
      "853c80ef3c3749fdaa49938b674adae6");
  // Each segment is encoded as one: "/" and "?" are escaped so a segment can neither add a level
  // nor start a query, and ".." becomes "%2E%2E" so it cannot climb out of the root.
  EXPECT_EQ(endpoint_url(*root, {"a/b?c", ".."}), "https://auth.example/api/a%2Fb%3Fc/%2E%2E");
}

TEST(ApiRoot, RootsThatTakeNoSegmentsAreRefused) {
  struct Case {
    const char* root;
    AccountError error;
  } cases[] = {
      {"plain words", AccountError::with_text(Kind::UrlParse, "relative URL without a base")},
      {"", AccountError::with_text(Kind::UrlParse, "relative URL without a base")},
      {"https://", AccountError::with_text(Kind::UrlParse, "empty host")},
      {"data:text/plain,hello", AccountError::of(Kind::InvalidBaseUrl)},
      {"mailto:admin@auth.example", AccountError::of(Kind::InvalidBaseUrl)},
      // Found by fuzzing: a root that is a URL while its endpoints would not be.
      {"file:///k:#\xc7\xc7", AccountError::of(Kind::InvalidBaseUrl)},
      {"file:///k:?", AccountError::of(Kind::InvalidBaseUrl)},
  };
  for (const auto& c : cases) {
    auto root = parse_api_root(c.root);
    ASSERT_FALSE(root) << c.root;
    // Errors are compared whole, kind and text; the two file URLs pass the parser and are refused
    // only by the endpoint check that follows it.
    EXPECT_EQ(root.error(), c.error) << c.root << ": " << root.error().display();
  }
}

TEST(ApiRoot, LoopbackHostsNeverLeaveThisComputer) {
  // Letter case, brackets, an IPv4-mapped address and a subdomain of localhost all count.
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "[::1]", "::1",
                           "[::ffff:127.0.0.1]", "auth.localhost"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"auth.example", "128.0.0.1", "10.0.0.1", "[::2]", "localhost.example",
                           "127.0.0.1.example", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

}  // namespace
}  // namespace brask::account::yggdrasil
