/*
 * Runs `fetch_team_members` against a local fake server and checks how each kind of
 * `ModrinthError` displays and records itself. The fake serves both bases, so the request log
 * shows which one was used.
 */
#include "modrinth/team.hpp"

#include <gtest/gtest.h>

#include "support/fake_http.hpp"
#include "support/scoped_env.hpp"

namespace brask::modrinth {
namespace {

using testing::FakeHttp;
using testing::FakeReply;

TEST(ModrinthTeam, AsksTheOfficialApiForOneTeamAndKeepsAnyJsonReply) {
  // Proxy settings are cleared from the environment so the requests reach the local fake server
  // directly.
  testing::ScopedEnv env(testing::ScopedEnv::without_proxies());
  FakeHttp server;
  // The mirror sits under /mirror and the official API at the root; the check over all recorded
  // requests below proves the mirror is never asked.
  ModrinthEndpoints endpoints{server.url("/mirror/modrinth"), server.url("/")};
  SortedJson members = SortedJson::array({{{"user", {{"username", "Someone"}}}}});
  // One handler answers every GET. Unknown targets get a 404 JSON body that echoes the target, so
  // the test can see how the path was encoded.
  server.on("GET", "*", [&](const testing::FakeRequest& r) {
    if (r.target == "/v2/team/abc/members") return FakeReply::json(members);
    // An empty body is not JSON, which must surface as a `Network` decode error naming the URL.
    if (r.target == "/v2/team/empty/members") return FakeReply::text("");
    return FakeReply::json({{"error", "not_found"}, {"target", r.target}}, 404);
  });

  auto known = fetch_team_members(endpoints, "abc");
  ASSERT_TRUE(known) << known.error().message;
  EXPECT_EQ(*known, members);
  // An unknown team's error body is the value; a "/" stays inside its segment.
  auto unknown = fetch_team_members(endpoints, "a/b");
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_EQ(*unknown, SortedJson({{"error", "not_found"}, {"target", "/v2/team/a%2Fb/members"}}));

  // An empty body gives the error path: the status may be a success, but the undecodable body
  // still fails.
  auto empty = fetch_team_members(endpoints, "empty");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ModrinthError::Kind::Network);
  EXPECT_EQ(empty.error().message,
            "error decoding response body for url (" + server.url("/v2/team/empty/members") + ")");

  for (const auto& r : server.requests()) {
    EXPECT_FALSE(r.path.starts_with("/mirror")) << r.path;
    EXPECT_EQ(r.method, "GET");
    EXPECT_TRUE(r.body.empty());
  }

  // "not a url" as the official base fails while the URL is built, so nothing is sent and the kind
  // is `UrlParse`.
  auto bad = fetch_team_members({"", "not a url"}, "abc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ModrinthError::Kind::UrlParse);
}

TEST(ModrinthTeam, ErrorRecordsOfEveryKind) {
  using K = ModrinthError::Kind;
  // Each case pairs an error with its expected display text and its compact record JSON.
  struct Case {
    ModrinthError error;
    const char* display;
    const char* record;
  } cases[] = {
      {{K::Network, "error sending request"},
       "error sending request",
       R"({"kind":"Network","message":"error sending request"})"},
      {{K::Io, "No such file or directory (os error 2)"},
       "No such file or directory (os error 2)",
       R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j"},
      {{K::ChecksumMissmatch, "expected a, got b"},
       "expected a, got b",
       R"({"kind":"ChecksumMissmatch","message":"expected a, got b"})"},
      {{K::UrlParse, "relative URL without a base"},
       "relative URL without a base",
       R"({"kind":"UrlParse","message":"relative URL without a base"})"},
      {{K::ChunkLengthMismatch, ""}, "Chunk length mismatch", R"({"kind":"ChunkLengthMismatch"})"},
      {{K::JsonParse, "EOF while parsing a value at line 1 column 0"},
       "EOF while parsing a value at line 1 column 0",
       R"({"kind":"JsonParse","message":"EOF while parsing a value at line 1 column 0"})"},
      {{K::Aborted, "task 7 was cancelled"},
       "task 7 was cancelled",
       R"({"kind":"Aborted","message":"task 7 was cancelled"})"},
  };
  // The `ChunkLengthMismatch` case shows an empty message: the display falls back to a fixed text
  // and the record omits "message".
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.to_record().dump(), c.record);
  }
}

}  // namespace
}  // namespace brask::modrinth
