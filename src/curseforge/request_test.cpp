/*
 * Tests the request core and the mirror-then-official rule against one local fake HTTP server. The
 * fixture puts the mirror under "/mirror/curseforge" and the official API at the root of that
 * server, so recorded requests are split by that path prefix. The cases cover how the path, query
 * and body are built, when the official API is asked, error kinds and texts, the single shared
 * deadline, and how the key behaves with redirects.
 */
#include "curseforge/request.hpp"

#include <gtest/gtest.h>

#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"

namespace brask::curseforge {
namespace {

// GET v1/mods/<mod_id> by the mirror-then-official rule, as the identification asks for a mod.
std::expected<SortedJson, CurseforgeError> get_mod_record(const CurseforgeEndpoints& endpoints,
                                                          std::int64_t mod_id) {
  // The id goes through `std::to_string`, so a negative id such as -5 becomes the path segment
  // "-5" unchanged.
  return request_mirror_then_official(endpoints, "GET", {"v1", "mods", std::to_string(mod_id)},
                                      std::nullopt, {});
}

using testing::FakeHttp;
using testing::FakeReply;
using testing::FakeRequest;

// The tests check that this value appears in every official request's header and never in an error
// text.
constexpr const char* kRequestKey = "$2a$10$abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01";

// Used as a mirror failure that must lead on to the official API.
FakeReply dropped() {
  FakeReply reply;
  reply.drop = true;
  return reply;
}

class CurseforgeRequestTest : public ::testing::Test {
 protected:
  // The key defaults to the constant so official requests carry the header; `endpoints("")` gives
  // none.
  CurseforgeEndpoints endpoints(std::string key = kRequestKey) const {
    return {server_.url("/mirror/curseforge"), server_.url("/"), std::move(key)};
  }
  // Any path not under "/mirror/" counts as an official request.
  std::vector<FakeRequest> mirror_requests() const {
    std::vector<FakeRequest> out;
    for (auto& r : server_.requests()) {
      if (r.path.starts_with("/mirror/")) out.push_back(r);
    }
    return out;
  }
  std::vector<FakeRequest> official_requests() const {
    std::vector<FakeRequest> out;
    for (auto& r : server_.requests()) {
      if (!r.path.starts_with("/mirror/")) out.push_back(r);
    }
    return out;
  }

  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  FakeHttp server_;
};

TEST_F(CurseforgeRequestTest, BuildsPathQueryAndBodyFromTheArguments) {
  // Every method and path gets the same reply, so only what the server recorded tells the cases
  // apart.
  server_.on("*", "*", [](const FakeRequest&) { return FakeReply::json({{"ok", true}}); });
  // "b" is null, so it is left out of a GET query but kept in a POST body. "x y" form-encodes to
  // `x+y` and `[1,2]` to `%5B1%2C2%5D`.
  SortedJson params = {{"b", nullptr}, {"a", "x y"}, {"c", {1, 2}}};
  // The rows cover these cases: array parameters on a GET are ignored; "." and ".." are dropped
  // while "/" and "%" are escaped; and query pairs follow ascending names (n, o, t), not the order
  // in which they were written.
  struct Case {
    std::string method;
    std::vector<std::string> segments;
    std::optional<SortedJson> params;
    std::string target;
    std::string body;
  } cases[] = {
      {"GET", {"v1", "mods", "search"}, params, "/v1/mods/search?a=x+y&c=%5B1%2C2%5D", ""},
      {"POST", {"v1", "mods"}, params, "/v1/mods", R"({"a":"x y","b":null,"c":[1,2]})"},
      {"GET", {"v1", "mods"}, SortedJson::array({1, 2}), "/v1/mods", ""},
      {"GET", {"v1", "..", "a/b", ".", "%"}, std::nullopt, "/v1/a%2Fb/%25", ""},
      {"GET",
       {"v1"},
       SortedJson{{"n", 12}, {"t", true}, {"o", {{"k", "v"}}}},
       "/v1?n=12&o=%7B%22k%22%3A%22v%22%7D&t=true",
       ""},
  };
  for (const auto& c : cases) {
    auto reply =
        send_curseforge_request(server_.url("/"), c.method, c.segments, c.params, std::nullopt);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, SortedJson({{"ok", true}}));
  }
  auto seen = server_.requests();
  // Each case sends exactly one request and they run in order, so `seen[i]` belongs to `cases[i]`.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, cases[i].method);
    EXPECT_EQ(seen[i].target, cases[i].target);
    EXPECT_EQ(seen[i].body, cases[i].body);
    EXPECT_FALSE(seen[i].header("x-api-key"));
  }
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");

  // The mirror's `{"ok":true}` has no "data", so the official API is asked as well, and both
  // targets can be checked.
  ASSERT_TRUE(get_mod_record(endpoints(), -5));
  EXPECT_EQ(mirror_requests().back().target, "/mirror/curseforge/v1/mods/-5");
  EXPECT_EQ(official_requests().back().target, "/v1/mods/-5");
}

TEST_F(CurseforgeRequestTest, AsksTheOfficialApiOnlyWhenTheMirrorHasNoUsefulData) {
  struct Case {
    FakeReply mirror;
    bool official_asked;
  } cases[] = {
      {FakeReply::json({{"data", SortedJson::array()}}), true},
      {FakeReply::json({{"data", SortedJson::object()}}), true},
      {FakeReply::json({{"data", ""}}), true},
      {FakeReply::json({{"data", nullptr}}), true},
      {FakeReply::json({{"other", 1}}), true},
      {FakeReply::json(SortedJson::array({1})), true},
      {FakeReply::json("data"), true},
      {FakeReply::json({{"error", "missing"}}, 404), true},
      {FakeReply::text("not json"), true},
      {dropped(), true},
      {FakeReply::json({{"data", 0}}), false},
      {FakeReply::json({{"data", false}}), false},
      {FakeReply::json({{"data", "x"}}), false},
      {FakeReply::json({{"data", {1}}}), false},
      {FakeReply::json({{"data", {{"id", 1}}}}, 500), false},
  };
  // The official API answers with status 404, yet the tests expect its JSON body as the result.
  server_.on("GET", "/v1/mods/7", FakeReply::json({{"error", "official"}}, 404));
  for (const auto& c : cases) {
    // Only the mirror's reply changes per case. The official request count is compared before and
    // after each call to see whether the official API was asked.
    server_.on("GET", "/mirror/curseforge/v1/mods/7", c.mirror);
    size_t before = official_requests().size();
    auto reply = get_mod_record(endpoints(), 7);
    // This must succeed in every row: either the mirror's reply stands, or the official 404 body
    // does. The status-500 row with useful data stands because status is ignored on this path.
    ASSERT_TRUE(reply) << c.mirror.body << ": " << reply.error().message;
    bool official_asked = official_requests().size() > before;
    EXPECT_EQ(official_asked, c.official_asked) << c.mirror.body;
    // An error status of the official API is no failure: its JSON body is the result.
    if (official_asked) {
      EXPECT_EQ(*reply, SortedJson({{"error", "official"}})) << c.mirror.body;
    }
  }
  // The key goes to the official API alone.
  for (const auto& r : mirror_requests()) EXPECT_FALSE(r.header("x-api-key"));
  for (const auto& r : official_requests()) EXPECT_EQ(r.header("x-api-key"), kRequestKey);

  // Without a key the official API is asked without the header.
  server_.on("GET", "/mirror/curseforge/v1/mods/7", FakeReply::json({{"data", nullptr}}));
  // The mirror's null "data" forces the official request, which must go out without the header.
  ASSERT_TRUE(get_mod_record(endpoints(""), 7));
  EXPECT_FALSE(official_requests().back().header("x-api-key"));
}

TEST_F(CurseforgeRequestTest, FailuresAreNetworkErrorsOfTheOfficialAttempt) {
  // A dropped mirror reply followed by an empty official body, which is not JSON, must yield the
  // decoding text with the official URL.
  server_.on("*", "/mirror/curseforge/v1/x", dropped());
  server_.on("*", "/v1/x", FakeReply::text(""));
  auto empty = request_mirror_then_official(endpoints(), "GET", {"v1", "x"}, std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, CurseforgeError::Kind::Network);
  EXPECT_EQ(empty.error().message,
            "error decoding response body for url (" + server_.url("/v1/x") + ")");
  // The error record holds only the kind's name and the message.
  EXPECT_EQ(empty.error().to_record(),
            Json({{"kind", "Network"}, {"message", empty.error().message}}));

  // Nested past the reader's limit.
  server_.on("*", "/v1/x", FakeReply::text(std::string(200, '[') + std::string(200, ']')));
  EXPECT_EQ(
      request_mirror_then_official(endpoints(), "GET", {"v1", "x"}, std::nullopt).error().kind,
      CurseforgeError::Kind::Network);

  // Both unreachable: one error, the official attempt's.
  CurseforgeEndpoints closed{"http://127.0.0.1:1/curseforge", "http://127.0.0.1:2/", kRequestKey};
  // Ports 1 and 2 on loopback refuse connections, so both attempts fail at the transport level.
  auto unreachable = request_mirror_then_official(closed, "GET", {"v1"}, std::nullopt);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, CurseforgeError::Kind::Network);
  // The official URL holds port 2, so finding "2" shows the error comes from the official attempt.
  EXPECT_NE(unreachable.error().message.find("2"), std::string::npos);
  EXPECT_EQ(unreachable.error().message.find(kRequestKey), std::string::npos);

  // A relative text and a non-http scheme must both fail as `UrlParse` before anything is sent.
  for (const char* base : {"v1/relative", "data:text/plain,x"}) {
    auto bad = send_curseforge_request(base, "GET", {"v1"}, std::nullopt, std::nullopt);
    ASSERT_FALSE(bad) << base;
    EXPECT_EQ(bad.error().kind, CurseforgeError::Kind::UrlParse) << base;
  }
}

// A mirror and an API that never answer: the pair ends with its one deadline, the official
// attempt getting only what the mirror left of it.
TEST_F(CurseforgeRequestTest, ThePairAgainstSilentServersEndsWithinOneDeadline) {
  FakeReply silent;
  // Two minutes is far past the 2 s deadline, so both requests can only end by timing out.
  silent.delay = std::chrono::minutes(2);
  server_.on("*", "*", silent);
  constexpr auto kDeadline = std::chrono::seconds(2);
  auto start = std::chrono::steady_clock::now();
  // The mirror gets about 2/3 s (2 s divided by `kMirrorShare`) and the official attempt the rest,
  // about 4/3 s.
  auto reply = request_mirror_then_official(endpoints(), "GET", {"v1", "mods", "search"},
                                            std::nullopt, {}, start + kDeadline);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, CurseforgeError::Kind::Network);
  // Two deadlines in series would take twice as long.
  EXPECT_LT(took, kDeadline + kDeadline * 3 / 4);
  EXPECT_EQ(mirror_requests().size(), 1u);
  // The official attempt had the rest of the time, and the text says which request ran out.
  EXPECT_EQ(official_requests().size(), 1u);
  EXPECT_TRUE(reply.error().message.starts_with("error sending request for url (" +
                                                server_.url("/v1/mods/search") + "): "))
      << reply.error().message;
  EXPECT_NE(reply.error().message.find("timed out"), std::string::npos) << reply.error().message;
}

TEST_F(CurseforgeRequestTest, TheKeyFollowsNoRedirect) {
  server_.on("GET", "/mirror/curseforge/v1/mods/1", FakeReply::json({{"data", nullptr}}));
  // The official API redirects to a mirror path. With a key, no redirect is followed, so the call
  // fails as `Network` and the target is never requested.
  server_.on("GET", "/v1/mods/1", FakeReply::redirect(server_.url("/mirror/curseforge/elsewhere")));
  auto reply = get_mod_record(endpoints(), 1);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, CurseforgeError::Kind::Network);
  EXPECT_TRUE(server_.requests_to("/mirror/curseforge/elsewhere").empty());
  // The first mirror request also went out without the key.
  for (const auto& r : mirror_requests()) EXPECT_FALSE(r.header("x-api-key"));
}

}  // namespace
}  // namespace brask::curseforge
