/*
 * Tests how the install component orders and fetches version lists. The pure tests sort Forge and
 * Quilt version texts and check the order and the Forge key. The fixture tests run against fake
 * services that serve stored files. A test swaps a path's reply with `on`, `on_sequence` or
 * `serve_json` before the fetch that should see it. Errors are compared whole, so their kinds,
 * exact messages and full addresses are all part of what is checked.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "install/loader_versions.hpp"
#include "install/maven_versions.hpp"
#include "install/services.hpp"
#include "install/test_services.hpp"
#include "install/version_manifest.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::install {
namespace {

using brask::testing::FakeReply;
using testing::kManifestPath;
using testing::kNeoforgeLegacyPath;
using testing::kNeoforgePath;

// Forge versions sort newest first by key, part by part: numbers by value, so 47.10.0 comes before
// 47.2.0 and before 47.0.1. The sort is stable, so texts with equal keys keep the order they were
// received in.
TEST(ForgeVersions, NewestFirstByTheNumbersOfEachVersion) {
  struct Case {
    std::vector<std::string> received;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"1.20.1-47.0.1", "1.20.1-47.10.0", "1.20.1-47.2.0"},
       {"1.20.1-47.10.0", "1.20.1-47.2.0", "1.20.1-47.0.1"}},
      // A longer key is greater; a part with a letter is greater than any number.
      {{"1.7.10-10.13.4.1614", "1.7.10-10.13.4.1614-1.7.10"},
       {"1.7.10-10.13.4.1614-1.7.10", "1.7.10-10.13.4.1614"}},
      {{"1.2.3-4", "1.2.3-beta"}, {"1.2.3-beta", "1.2.3-4"}},
      // Equal keys keep their order: leading zeros, numbers past 64 bits, empty parts.
      {{"1.2.03", "1.2.3"}, {"1.2.03", "1.2.3"}},
      {{"1.99999999999999999999", "1.88888888888888888888"},
       {"1.99999999999999999999", "1.88888888888888888888"}},
      {{"1..2", "1.2", "1.3"}, {"1.3", "1..2", "1.2"}},
      {{"-1", "1-", "0"}, {"-1", "1-", "0"}},
      {{"only"}, {"only"}},
      {{}, {}},
  };
  // Each case sorts a copy, so a failure prints the input as it was received.
  for (auto& c : cases) {
    auto versions = c.received;
    sort_forge_versions(versions);
    EXPECT_EQ(versions, c.sorted) << ::testing::PrintToString(c.received);
  }
  // The empty part between the two dots gives no key part, and neither does the '-' separator. A
  // part with a letter stays a string. 2^64 is clamped to 2^64-1 rather than wrapping, which is
  // why the two 20-digit numbers above have equal keys.
  EXPECT_EQ(forge_version_key("1..2-x.18446744073709551616"),
            (std::vector<ForgeVersionPart>{1u, 2u, std::string("x"),
                                           std::uint64_t{18446744073709551615u}}));
}

// Loader versions are compared as bytes, descending, not as numbers. At the third byte '9' beats
// '2' beats '1', so 0.9.0 leads and 0.10.0 comes last. 0.20.0-beta.1 shares all of 0.20.0 and is
// longer, so it comes first of the two.
TEST(QuiltVersions, SortedByTheLoaderVersionsBytesDescending) {
  std::vector<QuiltVersion> versions;
  for (auto v : {"0.10.0", "0.9.0", "0.20.0", "0.20.0-beta.1", "0.9.0"}) {
    versions.push_back({});
    versions.back().loader.version = v;
    // Builds number the entries 1 to 5 in insertion order, so the expected {0.9.0, 2} before
    // {0.9.0, 5} shows that equal versions keep their order.
    versions.back().loader.build = static_cast<std::uint32_t>(versions.size());
  }
  sort_quilt_versions(versions);
  std::vector<std::pair<std::string, std::uint32_t>> order;
  for (const auto& v : versions) order.emplace_back(v.loader.version, v.loader.build);
  EXPECT_EQ(order,
            (std::vector<std::pair<std::string, std::uint32_t>>{
                {"0.9.0", 2}, {"0.9.0", 5}, {"0.20.0-beta.1", 4}, {"0.20.0", 3}, {"0.10.0", 1}}));
}

class VersionLists : public testing::WithFakeServices {};

TEST_F(VersionLists, TheManifestIsReadStrictlyAndOnlyFromASuccess) {
  // The parsed manifest, written back with to_json, must equal the stored file, so every field is
  // read and none is renamed.
  auto served = Json::parse(*services_.file(kManifestPath));
  auto manifest = fetch_version_manifest();
  ASSERT_TRUE(manifest) << manifest.error().display();
  EXPECT_EQ(shared::to_json(*manifest), served);

  // An error status is no manifest, whatever its body: the status and the address are named.
  services_.http().on("GET", kManifestPath, FakeReply::json(served, 500));
  // The 500 reply carries a valid manifest, yet it fails, and the message names the status and the
  // full address.
  EXPECT_EQ(fetch_version_manifest().error(),
            InstallError::network("HTTP status server error (500 Internal Server Error) for url (" +
                                  services_.base_url() + kManifestPath + ")"));

  // Extra keys are skipped.
  served["versions"][0]["new"] = true;
  // Unknown keys, both inside an entry and at the top level, do not make decoding fail and are not
  // written back.
  served["extra"] = {1, 2};
  services_.http().on("GET", kManifestPath, FakeReply::json(served));
  manifest = fetch_version_manifest();
  ASSERT_TRUE(manifest) << manifest.error().display();
  EXPECT_FALSE(shared::to_json(*manifest).contains("extra"));

  // complianceLevel is a uint8_t. 256 is past 255, -1 is negative, 1.5 is a fraction, and the null
  // Json marks the key being removed. Each gives the same decoding error, which names only the
  // address.
  for (Json level : {Json(256), Json(-1), Json(1.5), Json()}) {
    Json bad = served;
    if (level.is_null()) {
      bad["versions"][1].erase("complianceLevel");
    } else {
      bad["versions"][1]["complianceLevel"] = level;
    }
    services_.http().on("GET", kManifestPath, FakeReply::json(bad));
    auto failed = fetch_version_manifest();
    ASSERT_FALSE(failed) << level;
    EXPECT_EQ(failed.error().to_record(),
              (Json{{"kind", "Network"},
                    {"message", "error decoding response body for url (" + services_.base_url() +
                                    kManifestPath + ")"}}));
  }
}

// A busy service's `Retry-After` is waited for, but never past the policy's longest pause,
// whatever number it sends (the largest a header can carry too).
TEST_F(VersionLists, ARetryAfterIsWaitedForUpToTheLongestPause) {
  using namespace std::chrono_literals;
  // 200ms is the longest pause the test expects. Even "1" asks for 1000ms, so every case is cut to
  // that bound.
  const shared::RetryPolicy retries{3, 1ms, 200ms};
  const std::string url = services_.base_url() + kManifestPath;
  const std::string served = *services_.file(kManifestPath);
  // The values run from a small delay up to the largest signed 64-bit number, then to one that
  // does not fit in 64 bits at all.
  for (std::string asked : {"1", "3600", "9223372036854775807", "99999999999999999999999"}) {
    auto busy = FakeReply::text("busy", 503);
    busy.headers.emplace_back("Retry-After", asked);
    // The first request gets the busy reply and the retry gets the file, so success proves that
    // exactly one pause was taken.
    services_.http().on_sequence("GET", kManifestPath, {busy, FakeReply::text(served)});
    auto began = std::chrono::steady_clock::now();
    auto reply = get_reply(url, {}, retries);
    auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(reply) << asked << ": " << reply.error().message;
    EXPECT_EQ(reply->body, served) << asked;
    EXPECT_GE(waited, 200ms) << asked << ": the server's wait is honoured up to the bound";
    EXPECT_LT(waited, 10s) << asked << ": and no further";
  }
}

// Every attempt ends by one deadline: a service that takes the connection and never answers
// costs one request's time, not one for each attempt, and a pause that would pass the deadline
// is not taken.
TEST_F(VersionLists, AllAttemptsEndWithinOneRequestsTime) {
  using namespace std::chrono_literals;
  // The deadline passed to get_document is 1s. The busy reply asks for a 2s pause, which would
  // pass that deadline, so it is not taken. The silent reply waits 3s, which outlasts the
  // deadline. Either way one request is made and the whole call ends under 2500ms.
  const shared::RetryPolicy retries{5, 1ms, 2s};
  auto silent = FakeReply::text("late", 200);
  silent.delay = 3s;
  auto busy = FakeReply::text("busy", 503);
  busy.headers.emplace_back("Retry-After", "2");
  struct Case {
    FakeReply reply;
    std::size_t requests;
  } cases[] = {{busy, 1}, {silent, 1}};
  for (const auto& c : cases) {
    services_.http().on("GET", kManifestPath, c.reply);
    const std::string url = services_.base_url() + kManifestPath;
    // Earlier requests to the same path are counted, so only the difference is compared.
    std::size_t before = services_.http().requests_to(kManifestPath).size();
    auto began = std::chrono::steady_clock::now();
    auto reply = get_document(url, kMaxReplyBytes, {}, retries, 1s);
    auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(reply) << c.reply.status;
    EXPECT_LT(waited, 2500ms) << c.reply.status;
    EXPECT_EQ(services_.http().requests_to(kManifestPath).size() - before, c.requests)
        << c.reply.status;
  }
}

// Two entries share the id "1.20.1". The first in manifest order is returned. "1.20" matches
// neither entry, because the comparison is exact and not by prefix.
TEST_F(VersionLists, TheInstallUsesTheFirstEntryOfItsVersion) {
  VersionManifest manifest;
  for (auto url : {"first", "second"}) {
    manifest.versions.emplace_back();
    manifest.versions.back().id = "1.20.1";
    manifest.versions.back().url = url;
  }
  auto found = find_version(manifest, "1.20.1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->url, "first");
  EXPECT_EQ(find_version(manifest, "1.20").error().to_record(),
            (Json{{"kind", "VersionMetadataNotfound"}}));
}

TEST_F(VersionLists, FabricRecordsPassThroughWithAbsentValuesAsNull) {
  std::string path = "/fabric/v2/versions/loader/1.20.1";
  Json served = Json::parse(*services_.file(path));
  auto list = fetch_fabric_versions("1.20.1");
  ASSERT_TRUE(list) << list.error().display();
  Json written = shared::to_json(*list);
  // The service leaves out what a loader does not have; the reply writes it as null.
  EXPECT_EQ(written[0]["loader"]["gameVersion"], nullptr);
  EXPECT_EQ(written[0]["launcherMeta"]["mainClass"], served[0]["launcherMeta"]["mainClass"]);

  // An empty library object still decodes. Its name and url are written as null.
  served[0]["launcherMeta"]["libraries"]["client"] = Json::array({Json::object()});
  // mainClass is passed through as a generic value, so an object is accepted, and its keys come
  // out sorted.
  served[0]["launcherMeta"]["mainClass"] = {{"z", 1}, {"a", {"b"}}};
  services_.http().on("GET", path, FakeReply::json(served));
  list = fetch_fabric_versions("1.20.1");
  ASSERT_TRUE(list) << list.error().display();
  written = shared::to_json(*list);
  EXPECT_EQ(written[0]["launcherMeta"]["libraries"]["client"],
            (Json::array({{{"name", nullptr}, {"url", nullptr}}})));
  // A generic value from outside is passed on with its members sorted by key.
  EXPECT_EQ(written[0]["launcherMeta"]["mainClass"].dump(), R"({"a":["b"],"z":1})");

  // stable is a required key, so removing it fails the whole list with Network.
  served[1]["loader"].erase("stable");
  services_.http().on("GET", path, FakeReply::json(served));
  EXPECT_EQ(fetch_fabric_versions("1.20.1").error().kind, InstallError::Kind::Network);
}

TEST_F(VersionLists, QuiltUnsignedFieldsRefuseFractionsAndNegatives) {
  std::string path = "/quilt/v3/versions/loader/1.20.1";
  Json served = Json::parse(*services_.file(path));
  // build is a uint32_t: -1 is negative, 2.5 is a fraction, and 4294967296 is 2^32, one past the
  // largest value. Each of these is refused.
  for (Json build : {Json(-1), Json(2.5), Json(4294967296)}) {
    Json bad = served;
    bad[2]["loader"]["build"] = build;
    services_.http().on("GET", path, FakeReply::json(bad));
    EXPECT_EQ(fetch_quilt_versions("1.20.1").error().kind, InstallError::Kind::Network) << build;
  }
}

TEST_F(VersionLists, NeoforgeJoinsTheNewArtifactBeforeTheOldOne) {
  serve_json(kNeoforgeLegacyPath, R"({"versions": ["a", "b"]})");
  serve_json(kNeoforgePath, R"({"isSnapshot": false, "versions": ["c", "d"]})");
  auto joined = fetch_neoforge_versions();
  ASSERT_TRUE(joined) << joined.error().display();
  // The new artifact's versions come first, then the legacy ones, each list in the order it was
  // served.
  EXPECT_EQ(*joined, (std::vector<std::string>{"c", "d", "a", "b"}));

  // A body that is valid JSON of the wrong shape gives JsonParse, with line and column. A web page
  // or malformed JSON gives Network, naming the address.
  struct Case {
    std::string body;
    InstallError::Kind kind;
    std::string message;
  } cases[] = {
      {R"({"versions": null})", InstallError::Kind::JsonParse,
       "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"other": []})", InstallError::Kind::JsonParse,
       "missing field `versions` at line 1 column 13"},
      {R"({"versions": ["a", 1]})", InstallError::Kind::JsonParse,
       "invalid type: integer `1`, expected a string at line 1 column 20"},
      {"<html>busy</html>", InstallError::Kind::Network,
       "the answer for url (" + services_.base_url() + kNeoforgePath +
           ") is a web page (HTTP status 200 OK), not the expected file: a network sign-in page "
           "is the likely cause"},
      {"[", InstallError::Kind::Network,
       "error decoding response body for url (" + services_.base_url() + kNeoforgePath + ")"},
  };
  for (const auto& c : cases) {
    // Only the new artifact's reply changes. The legacy path still serves "a" and "b".
    serve_json(kNeoforgePath, c.body);
    auto failed = fetch_neoforge_versions();
    ASSERT_FALSE(failed) << c.body;
    EXPECT_EQ(failed.error(), InstallError::of(c.kind, c.message)) << c.body;
  }
}

}  // namespace
}  // namespace brask::install
