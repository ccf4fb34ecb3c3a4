/*
 * Exercises the agent installer and its options against fake services. The fixture serves release
 * metadata and a jar under /authlib, counts requests per path, and keeps the agent file in a
 * temporary data folder. The tests count jar requests to tell when a download happened, replace
 * the metadata body to drive each failure kind, and probe the prefetch at and just over
 * kPrefetchCap.
 */
#include "launch/authlib_injector.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "install/test_services.hpp"
#include "shared/digest.hpp"
#include "support/log_capture.hpp"

namespace brask::launch {
namespace {

namespace fs = std::filesystem;
using brask::testing::read_text;
using brask::testing::write_text;
using Kind = LaunchError::Kind;

// Request counts on these two paths separate a metadata read from a jar download.
constexpr const char* kMetadata = "/authlib/artifact/latest.json";
constexpr const char* kJar = "/authlib/artifact/53/authlib-injector-1.2.5.jar";

class AuthlibInjector : public install::testing::WithFakeServices {
 protected:
  // The bytes served for the jar, which a successful ensure must leave in agent_.
  std::string published_jar() const { return *services_.file(kJar); }
  std::string digest_of(const fs::path& file) const {
    return *shared::digest_file(file, shared::DigestKind::Sha256);
  }
  std::expected<void, LaunchError> ensure() { return ensure_authlib_injector(agent_, stage_); }

  brask::testing::TempDir data_;
  fs::path agent_ = data_.path() / "authlib-injector.jar";
  SharedLaunchStage stage_;
};

TEST_F(AuthlibInjector, TheFileIsFetchedOnceAndKeptWhileItMatchesThePublishedDigest) {
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read_text(agent_), published_jar());
  EXPECT_EQ(requests_to(kJar), 1u);
  // The stage set at the start of ensure reports one completed task after the download.
  auto event = stage_.to_json();
  EXPECT_EQ(event["job"], "InstallAuthlibInjector");
  EXPECT_EQ(event["progress"]["completedTasks"], 1);

  ASSERT_TRUE(ensure());
  // The metadata is fetched on every call, the jar only when the file's digest differs.
  EXPECT_EQ(requests_to(kMetadata), 2u);
  EXPECT_EQ(requests_to(kJar), 1u);

  // An older release in its place is replaced.
  write_text(agent_, "an older agent");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read_text(agent_), published_jar());
  EXPECT_EQ(requests_to(kJar), 2u);
}

// Two threads with separate stages race through ensure. The turn makes the later one find the
// earlier download, so there is one jar request.
TEST_F(AuthlibInjector, TwoLaunchesAtOnceFetchTheFileOnce) {
  SharedLaunchStage other;
  std::expected<void, LaunchError> first, second;
  std::thread a([&] { first = ensure_authlib_injector(agent_, stage_); });
  std::thread b([&] { second = ensure_authlib_injector(agent_, other); });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(requests_to(kJar), 1u);
  EXPECT_EQ(read_text(agent_), published_jar());
}

TEST_F(AuthlibInjector, AJarThatIsNotThePublishedOneIsNeverUsed) {
  Json metadata = Json::parse(*services_.file(kMetadata));
  // A digest of 64 'a' passes the format check but matches no jar. The download's own check then
  // fails with Other and the older file is left in place.
  metadata["checksums"]["sha256"] = std::string(64, 'a');
  serve_json(kMetadata, metadata.dump());
  write_text(agent_, "an older agent");
  auto failed = ensure();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_record(), (Json{{"kind", "Other"}}));
  EXPECT_EQ(read_text(agent_), "an older agent");

  // Each body breaks one rule. A body that is not JSON is Network; a missing or non-string
  // download_url, missing checksums, or a digest that is not 64 lower-case hex digits is Other,
  // and none of these reaches the jar.
  struct Case {
    std::string body;
    Kind kind;
  } cases[] = {
      {"not json", Kind::Network},
      {R"({"checksums": {"sha256": ")" + std::string(64, 'a') + R"("}})", Kind::Other},
      {R"({"download_url": 5, "checksums": {"sha256": ")" + std::string(64, 'a') + R"("}})",
       Kind::Other},
      {R"({"download_url": "http://127.0.0.1:1/a.jar"})", Kind::Other},
      {R"({"download_url": "http://127.0.0.1:1/a.jar", "checksums": {"sha256": "ABC"}})",
       Kind::Other},
  };
  for (const auto& c : cases) {
    serve_json(kMetadata, c.body);
    auto result = ensure();
    ASSERT_FALSE(result) << c.body;
    EXPECT_EQ(result.error().kind, c.kind) << c.body;
  }
  EXPECT_EQ(requests_to(kJar), 1u);  // only the one whose digest was refused
}

TEST_F(AuthlibInjector, MetadataTheStrictReaderRefusesIsTheDecodeError) {
  // The published metadata with a member nested past the reader's limit (which a lax reading
  // took for a release), and the same followed by a second value.
  std::string published = Json::parse(*services_.file(kMetadata)).dump();
  std::string nested = published;
  // Inserting before the closing brace keeps the object otherwise valid, so only the depth can
  // make it fail.
  nested.insert(nested.size() - 1, R"(,"extra":)" + std::string(200, '[') + std::string(200, ']'));
  for (const auto& body : {nested, published + " " + published}) {
    serve_json(kMetadata, body);
    auto failed = ensure();
    ASSERT_FALSE(failed);
    // Both bodies are reported as Network, with a decode message that names the full URL.
    EXPECT_EQ(failed.error().kind, Kind::Network);
    EXPECT_EQ(failed.error().payload,
              "error decoding response body for url (" + services_.base_url() + kMetadata + ")");
  }
  EXPECT_EQ(requests_to(kJar), 0u);
}

TEST_F(AuthlibInjector, OptionsNameTheAgentTheServerAndItsMetadataWhenItCanBeHad) {
  // The body "abc" arrives base64-encoded in the third option.
  services_.put("/yggdrasil/api", "abc", "application/json");
  std::string root = services_.base_url() + "/yggdrasil/api";
  EXPECT_EQ(authlib_injector_options(root, agent_),
            (std::vector<std::string>{"-javaagent:" + agent_.string() + "=" + root,
                                      "-Dauthlibinjector.side=client",
                                      "-Dauthlibinjector.yggdrasil.prefetched=YWJj"}));

  // Whatever the status, the body is the metadata.
  std::string missing = services_.base_url() + "/yggdrasil/missing";
  // A path the services do not serve still gives a reply whose body counts as metadata, so there
  // are three options.
  EXPECT_EQ(authlib_injector_options(missing, agent_).size(), 3u);

  // Unreachable: left out silently. Larger than one argument should carry: left out, with a Warn.
  brask::testing::LogCapture log;
  // Port 1 is unreachable: two options are returned and no log record at all.
  EXPECT_EQ(authlib_injector_options("http://127.0.0.1:1/api", agent_).size(), 2u);
  EXPECT_TRUE(log.records().empty());
  services_.put("/yggdrasil/huge", std::string(kPrefetchCap + 1, 'x'), "application/json");
  auto huge = authlib_injector_options(services_.base_url() + "/yggdrasil/huge", agent_);
  EXPECT_EQ(huge.size(), 2u);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].level, log::Level::Warn);
  // A body of exactly kPrefetchCap bytes is kept, so the cap is inclusive.
  services_.put("/yggdrasil/full", std::string(kPrefetchCap, 'x'), "application/json");
  EXPECT_EQ(authlib_injector_options(services_.base_url() + "/yggdrasil/full", agent_).size(), 3u);
}

}  // namespace
}  // namespace brask::launch
