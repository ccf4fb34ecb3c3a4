/*
 * Exercises the update service and the update plugin against a local TLS fake server that the
 * endpoints file trusts through its CA file. The UpdateService fixture writes that file, creates a
 * signing key pair, a 300,000-byte package and an old launcher program, and points the settings at
 * the server; helpers serve a signed manifest plus the package with per-test reply options. Tests
 * cover endpoint selection, which versions count as newer, strict manifest decoding, the order and
 * throttling of progress records, failures that must leave the program and directory untouched,
 * and the task's closing log line. UpdatePlugin reruns the flow through the plugin commands,
 * including the one-download limit, cancellation and missing configuration.
 */
#include "update/service.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "http/endpoints.hpp"
#include "shared/base64.hpp"
#include "support/command_harness.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "update/minisign.hpp"
#include "update/plugin.hpp"

namespace brask::update {
namespace {

using config::UpdateChannel;
using testing::FakeHttp;
using testing::FakeReply;

// Matches the stable channel with target linux, arch x86_64 and the current version set in SetUp,
// so the server answers only requests the service formats this way.
constexpr const char* kManifestPath = "/v1/stable/linux/x86_64/0.1.0-alpha.2";
constexpr const char* kPackagePath = "/download/brask-launcher-0.2.0";
constexpr const char* kOldProgram = "old launcher program";

// Collects what a command sends on its channels.
// The phases of update records.
std::vector<std::string> phases_of(const std::vector<Json>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.at("phase"));
  return out;
}

// A local update service over TLS, trusted through the `ca_file` of endpoints.json, with a
// signing key made for the test and a launcher program to replace.
class UpdateService : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.write_ca_file(dir_ / "ca.pem");
    testing::write_text(dir_ / "endpoints.json", R"({"ca_file": "ca.pem"})");
    http::set_endpoints_file(dir_ / "endpoints.json");
    testing::write_text(dir_ / "brask-launcher", kOldProgram);
    settings_.base_url = server_.base_url();
    settings_.pubkey = shared::base64_encode(minisign::public_key_file(keys_.public_key));
    settings_.current_version = "0.1.0-alpha.2";
    settings_.executable = dir_ / "brask-launcher";
    package_.resize(300'000);
    // Non-uniform content, so a single flipped byte changes the data and breaks the signature.
    for (size_t i = 0; i < package_.size(); ++i) package_[i] = static_cast<char>(i * 7 % 251);
  }

  std::string signature_of(std::string_view data) const {
    return shared::base64_encode(minisign::sign(keys_.secret_key, data, "timestamp:1\tfile:pkg"));
  }

  // An empty url means the package on the local server; the signature always covers package_
  // whatever url is given.
  Json manifest(std::string version = "0.2.0", std::string url = "") const {
    return Json{{"version", version},
                {"notes", "Faster start"},
                {"pub_date", "2024-05-01T12:00:00+02:00"},
                {"platforms",
                 {{"linux-x86_64",
                   {{"url", url.empty() ? server_.url(kPackagePath) : url},
                    {"signature", signature_of(package_)}}}}}};
  }

  void serve_update(FakeReply package) {
    server_.on("GET", kManifestPath, FakeReply::json(manifest()));
    server_.on("GET", kPackagePath, std::move(package));
  }

  // With the default piece size the 300,000-byte package arrives in pieces of 20,000 bytes,
  // fifteen of them, which gives the download callback many calls.
  FakeReply package_reply(size_t piece_size = 20'000) const {
    FakeReply reply;
    reply.body = package_;
    reply.piece_size = piece_size;
    return reply;
  }

  std::string program() const { return testing::read_text(dir_ / "brask-launcher"); }

  // Constructed before the other members, so proxy variables and BRASK_UPDATE_BASE_URL are cleared
  // for the whole test and restored only after the server and temp directory are gone.
  testing::ScopedEnv env_{[] {
    auto values = testing::ScopedEnv::without_proxies();
    values["BRASK_UPDATE_BASE_URL"] = std::nullopt;
    return values;
  }()};
  testing::TempDir dir_;
  FakeHttp server_{FakeHttp::Options{.tls = true}};
  minisign::KeyPair keys_ = minisign::generate_key_pair();
  UpdaterSettings settings_;
  std::string package_;
};

// A clock that moves 100 ms at every reading, so that every piece is reported.
SteadyClock stepping_clock() {
  // The time point sits behind a shared pointer so every copy of the returned function advances
  // the same reading.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  return [now] { return *now += std::chrono::milliseconds(100); };
}

// Every reading is equal, so the difference from the task's start is zero and the throttle drops
// every piece record.
SteadyClock frozen_clock() {
  return [] { return std::chrono::steady_clock::time_point(); };
}

TEST_F(UpdateService, EndpointComesFromTheEnvironmentTheOverridesOrTheBuiltInBase) {
  EXPECT_EQ(update_endpoint("https://b.example///", UpdateChannel::Snapshot),
            "https://b.example/v1/beta/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_EQ(update_endpoint("https://b.example", UpdateChannel::Weekly),
            "https://b.example/v1/nightly/{{target}}/{{arch}}/{{current_version}}");

  // With no environment value and no "update" entry in endpoints.json, the base comes from
  // settings_.base_url, the fake server.
  auto built_in = build_updater(settings_, UpdateChannel::Release);
  ASSERT_TRUE(built_in) << built_in.error().message;
  EXPECT_EQ(built_in->request_url(), server_.url(kManifestPath));

  // An "update" entry in endpoints.json takes the place of the base from the settings.
  testing::write_text(dir_ / "endpoints.json",
                      R"({"ca_file": "ca.pem", "update": "https://mirror.test/"})");
  http::set_endpoints_file(dir_ / "endpoints.json");
  EXPECT_EQ(build_updater(settings_, UpdateChannel::Release)->request_url(),
            "https://mirror.test/v1/stable/linux/x86_64/0.1.0-alpha.2");

  struct Case {
    std::string base;
    std::optional<UpdateError::Kind> error;
    std::string text;
  } cases[] = {
      {"https://env.test//", std::nullopt, "https://env.test/v1/stable/linux/x86_64/0.1.0-alpha.2"},
      {"", UpdateError::Kind::UrlParse, "relative URL without a base"},
      {"http://127.0.0.1:1", UpdateError::Kind::Updater,
       "The updater endpoint must use https, not http: "
       "http://127.0.0.1:1/v1/stable/{{target}}/{{arch}}/{{current_version}}"},
  };
  // An environment value, even an empty one, wins over both; the empty one shows the UrlParse path
  // and the http one shows the Updater path.
  for (const auto& c : cases) {
    testing::ScopedEnv env({{"BRASK_UPDATE_BASE_URL", c.base}});
    auto updater = build_updater(settings_, UpdateChannel::Release);
    if (!c.error) {
      ASSERT_TRUE(updater) << updater.error().message;
      EXPECT_EQ(updater->request_url(), c.text);
    } else {
      ASSERT_FALSE(updater) << c.base;
      EXPECT_EQ(updater.error().kind, *c.error);
      EXPECT_EQ(updater.error().message, c.text);
    }
  }
}

// A 204 reply, an equal version or a lower one gives no update; "0.1.0-beta.1" counts as newer
// because beta ranks above alpha.2 in the same patch.
TEST_F(UpdateService, CheckFindsOnlyANewerRelease) {
  struct Case {
    FakeReply reply;
    std::optional<std::string> version;  // nullopt: no update
  } cases[] = {
      {FakeReply::status_only(204), std::nullopt},
      {FakeReply::json(manifest("0.2.0")), "0.2.0"},
      {FakeReply::json(manifest("0.1.0-beta.1")), "0.1.0-beta.1"},
      {FakeReply::json(manifest("0.1.0-alpha.2")), std::nullopt},
      {FakeReply::json(manifest("0.0.9")), std::nullopt},
  };
  for (const auto& c : cases) {
    server_.on("GET", kManifestPath, c.reply);
    auto found = check_update(settings_, UpdateChannel::Release);
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_EQ(found->has_value(), c.version.has_value());
    if (c.version) {
      // The date is pub_date converted to Unix seconds with its offset applied, and downloadUrl is
      // the manifest's platform url.
      EXPECT_EQ(update_info_to_json(**found), (Json{{"version", *c.version},
                                                    {"date", 1714557600},
                                                    {"notes", "Faster start"},
                                                    {"downloadUrl", server_.url(kPackagePath)}}));
    }
  }
  auto sent = server_.requests_to(kManifestPath);
  // One manifest request per case shows check_update does not reuse a previous answer.
  ASSERT_EQ(sent.size(), std::size(cases));
  EXPECT_EQ(sent[0].header("Accept"), "application/json");

  // A 503 status, a body that is not JSON and a manifest without platforms all surface as Updater
  // errors.
  for (const auto& reply : {FakeReply::text("down", 503), FakeReply::text("not json"),
                            FakeReply::json(Json{{"version", "0.2.0"}})}) {
    server_.on("GET", kManifestPath, reply);
    auto failed = check_update(settings_, UpdateChannel::Release);
    ASSERT_FALSE(failed) << reply.body;
    EXPECT_EQ(failed.error().kind, UpdateError::Kind::Updater);
  }
}

TEST_F(UpdateService, AManifestTheStrictReaderRefusesIsNoRelease) {
  // A newer release with a member nested past the reader's limit (which a lax reading took for
  // a release), and the same followed by a second value.
  std::string published = manifest().dump();
  std::string nested = published;
  // Inserted just before the closing brace, so the object stays otherwise valid but nests 200
  // arrays deep.
  nested.insert(nested.size() - 1, R"(,"extra":)" + std::string(200, '[') + std::string(200, ']'));
  // The second body is two valid manifests in a row, which must fail as trailing content.
  for (const auto& body : {nested, published + " " + published}) {
    server_.on("GET", kManifestPath, FakeReply::text(body));
    auto failed = check_update(settings_, UpdateChannel::Release);
    ASSERT_FALSE(failed) << body;
    EXPECT_EQ(failed.error().kind, UpdateError::Kind::Updater);
    EXPECT_EQ(failed.error().message,
              "Could not fetch a valid release JSON from the remote: error decoding response body "
              "for url (" +
                  server_.url(kManifestPath) + ")");
  }
}

TEST_F(UpdateService, DownloadReportsEachStepAndInstallsTheSignedPackage) {
  // A chunked reply carries no length, so piece records send a null total; a plain reply sends the
  // package size.
  for (bool chunked : {false, true}) {
    auto reply = package_reply();
    reply.chunked = chunked;
    serve_update(reply);
    // The program is rewritten before each round, so the second round again replaces the old text.
    testing::write_text(dir_ / "brask-launcher", kOldProgram);
    auto recorder = std::make_shared<testing::RecordingOutlet>();
    testing::LogCapture logs;

    auto result = download_and_install_update(settings_, UpdateChannel::Release,
                                              shell::Channel(1, recorder), {}, stepping_clock());
    ASSERT_TRUE(result && *result) << (result ? result->error().message : "cancelled");
    EXPECT_EQ(program(), package_);
    EXPECT_EQ(std::filesystem::status(dir_ / "brask-launcher").permissions() &
                  std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);

    auto messages = recorder->messages(1);
    // The checking record, the pre-request downloading record, at least one piece record,
    // downloaded and installing.
    ASSERT_GE(messages.size(), 6u);
    EXPECT_EQ(messages[0], (Json{{"phase", "checking"}}));
    EXPECT_EQ(messages[1], (Json{{"phase", "downloading"}, {"downloaded", 0}, {"total", nullptr}}));
    std::uint64_t previous = 0;
    // Covers the piece records only, between the first two records and the last two, and requires
    // counts that rise strictly.
    for (size_t i = 2; i + 2 < messages.size(); ++i) {
      EXPECT_EQ(messages[i]["phase"], "downloading");
      EXPECT_GT(messages[i]["downloaded"].get<std::uint64_t>(), previous);
      previous = messages[i]["downloaded"];
      EXPECT_EQ(messages[i]["total"], chunked ? Json() : Json(package_.size()));
    }
    // The last piece record holds the full 300,000 bytes, so no received piece went uncounted in
    // the end.
    EXPECT_EQ(previous, package_.size());
    EXPECT_EQ(messages[messages.size() - 2], (Json{{"phase", "downloaded"}}));
    EXPECT_EQ(messages.back(), (Json{{"phase", "installing"}}));

    EXPECT_EQ(logs.count(log::Level::Info, "update", "Downloading update 0.2.0"), 1u);
    EXPECT_EQ(logs.count(log::Level::Info, "update", "Update downloaded, installing"), 1u);
    EXPECT_EQ(logs.count(log::Level::Info, "update", "Update task finished: Ok(())"), 1u);
  }
}

TEST_F(UpdateService, ProgressIsThrottledToOneRecordPer100Milliseconds) {
  serve_update(package_reply());
  auto recorder = std::make_shared<testing::RecordingOutlet>();
  auto result = download_and_install_update(settings_, UpdateChannel::Release,
                                            shell::Channel(1, recorder), {}, frozen_clock());
  ASSERT_TRUE(result && *result);
  // Only the first downloading record survives the frozen clock, and it carries zero bytes.
  EXPECT_EQ(phases_of(recorder->messages(1)),
            (std::vector<std::string>{"checking", "downloading", "downloaded", "installing"}));
  EXPECT_EQ(recorder->messages(1)[1]["downloaded"], 0);
}

TEST_F(UpdateService, FailedDownloadInstallsNothing) {
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string message;
    std::string last_phase;
  } cases[] = {
      {"missing package", [&] { serve_update(FakeReply::text("gone", 404)); },
       "Download request failed with status: 404 Not Found", "downloading"},
      {"bad signature",
       [&] {
         auto reply = package_reply();
         // Flips one bit after the signature was made, so verification fails only after the
         // download has finished.
         reply.body[1000] ^= 1;
         serve_update(reply);
       },
       "Signature verification failed: the signature does not match the data", "downloaded"},
      {"connection dropped",
       [&] {
         auto reply = package_reply();
         // Closes the connection after 100,000 bytes; the message is left unchecked for this case,
         // shown by the empty expected text.
         reply.drop_after = 100'000;
         serve_update(reply);
       },
       "", "downloading"},
      {"package over http",
       [&] {
         server_.on("GET", kManifestPath,
                    FakeReply::json(manifest("0.2.0", "http://127.0.0.1:1/pkg")));
       },
       "The update package must be downloaded over https: http://127.0.0.1:1/pkg", "downloading"},
      {"endless manifest",
       [&] { server_.on("GET", kManifestPath, FakeReply::endless_body(std::string(4096, ' '))); },
       "the reply is larger than 1048576 bytes", "checking"},
      {"endless package",
       [&] {
         // Limit set inside serve, which runs after the reset at the top of the loop, so the limit
         // holds for this case only.
         settings_.max_package_bytes = 400'000;
         serve_update(FakeReply::endless_body(std::string(4096, 'x')));
       },
       "The update package is larger than 400000 bytes", "downloading"},
      {"package larger than announced",
       [&] {
         // The reply announces 300,000 bytes, above this 200,000-byte limit.
         settings_.max_package_bytes = 200'000;
         serve_update(package_reply());
       },
       "The update package is larger than 200000 bytes", "downloading"},
  };
  for (const auto& c : cases) {
    // Restores the default limit because earlier cases changed settings_.
    settings_.max_package_bytes = UpdaterSettings{}.max_package_bytes;
    c.serve();
    auto recorder = std::make_shared<testing::RecordingOutlet>();
    testing::LogCapture logs;
    auto result = download_and_install_update(settings_, UpdateChannel::Release,
                                              shell::Channel(1, recorder), {}, frozen_clock());
    ASSERT_TRUE(result) << c.name;
    ASSERT_FALSE(*result) << c.name;
    EXPECT_EQ(result->error().kind, UpdateError::Kind::Updater) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(result->error().message, c.message) << c.name;
    }
    // The last phase shows where each failure happened: checking for the manifest, downloading for
    // the transfer, downloaded for the signature.
    EXPECT_EQ(phases_of(recorder->messages(1)).back(), c.last_phase) << c.name;
    EXPECT_EQ(program(), kOldProgram) << c.name;
    // No file starting with "brask-launcher." may be left beside the program after a failed run.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      auto name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with("brask-launcher.")) << c.name << " left " << name;
    }
    // Failed runs still log the closing line, with the same debug text as the returned error.
    EXPECT_EQ(
        logs.count(log::Level::Info, "update", "Update task finished: " + debug_text(*result)), 1u)
        << c.name;
  }
}

TEST_F(UpdateService, DownloadWithoutNewerReleaseSendsOnlyTheCheckingRecord) {
  server_.on("GET", kManifestPath, FakeReply::status_only(204));
  auto recorder = std::make_shared<testing::RecordingOutlet>();
  testing::LogCapture logs;
  // Uses the default steady clock, since no piece records are expected.
  auto result = download_and_install_update(settings_, UpdateChannel::Release,
                                            shell::Channel(1, recorder), {});
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(serialize_update_error(result->error()), (Json{{"kind", "NoUpdateAvailable"}}));
  // The task ends right after the check, so no downloading record is ever sent.
  EXPECT_EQ(phases_of(recorder->messages(1)), std::vector<std::string>{"checking"});
  EXPECT_EQ(logs.count(log::Level::Info, "update", "Update task finished: Err(NoUpdateAvailable)"),
            1u);
}

// --- Through the plugin's commands ----------------------------------------------------------

class UpdatePlugin : public UpdateService {
 protected:
  void SetUp() override {
    UpdateService::SetUp();
    // The plugin is registered, granted its three command capabilities and built before
    // configure_updater hands it the fixture's settings.
    app_.register_plugin(make_update_plugin());
    app_.set_capabilities({"plugin:update|cmd_check_update",
                           "plugin:update|cmd_download_and_install_update",
                           "plugin:update|cmd_cancel_update"});
    app_.build();
    configure_updater(app_, settings_);
  }

  std::future<shell::Answer> start(const std::string& command, Json args) {
    return harness_->start("plugin:update|" + command, std::move(args));
  }
  // The phases of the update records on channel 7.
  std::vector<std::string> phases() const { return phases_of(harness_->messages(7)); }
  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return start(command, std::move(args)).get();
  }
  // The onProgress value routes records to channel 7, which phases() reads.
  std::future<shell::Answer> start_download() {
    return start("cmd_download_and_install_update",
                 {{"channel", "stable"}, {"onProgress", "__CHANNEL__:7"}});
  }

  shell::App app_;
  std::unique_ptr<testing::CommandHarness> harness_ =
      std::make_unique<testing::CommandHarness>(app_);
};

TEST_F(UpdatePlugin, ChecksDownloadsAndInstalls) {
  // The window's hook: the installed program, once, only after a successful install.
  std::vector<std::filesystem::path> restarted;
  // The hook must fire once with the program path after a successful install, and not after the
  // later run that finds no release.
  on_update_installed(app_, [&](const std::filesystem::path& p) { restarted.push_back(p); });
  serve_update(package_reply());
  auto info = call("cmd_check_update", {{"channel", "stable"}});
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->dump(), Json({{"version", "0.2.0"},
                                {"date", 1714557600},
                                {"notes", "Faster start"},
                                {"downloadUrl", server_.url(kPackagePath)}})
                              .dump());

  auto done = start_download().get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->is_null());
  EXPECT_EQ(program(), package_);
  EXPECT_EQ(restarted, std::vector<std::filesystem::path>{settings_.executable});
  auto phases = this->phases();
  EXPECT_EQ(phases.front(), "checking");
  EXPECT_EQ(phases.back(), "installing");

  server_.on("GET", kManifestPath, FakeReply::status_only(204));
  auto none = call("cmd_check_update", {{"channel", "stable"}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());
  // The plugin returns the NoUpdateAvailable record, with no message member, as the command's
  // error.
  EXPECT_EQ(call("cmd_download_and_install_update",
                 {{"channel", "stable"}, {"onProgress", "__CHANNEL__:7"}}),
            std::unexpected(Json{{"kind", "NoUpdateAvailable"}}));
  EXPECT_EQ(restarted.size(), 1u);
}

TEST_F(UpdatePlugin, CancelEndsTheDownloadWithJoin) {
  auto reply = package_reply();
  // The server stops sending after 50,000 bytes, so the download stays in progress until it is
  // cancelled.
  reply.stall_after = 50'000;
  serve_update(reply);
  testing::LogCapture logs;
  auto download = start_download();
  ASSERT_TRUE(server_.wait_for_stall());

  // One download at a time: a second one is refused, and the first goes on.
  auto second = call("cmd_download_and_install_update",
                     {{"channel", "stable"}, {"onProgress", "__CHANNEL__:8"}});
  // The second request is refused while the first keeps waiting on the stalled transfer.
  EXPECT_EQ(second, std::unexpected(Json{{"kind", "Updater"},
                                         {"message", "An update is already being downloaded"}}));

  EXPECT_EQ(call("cmd_cancel_update"), Json());
  auto answer = download.get();
  ASSERT_FALSE(answer);
  // A cancelled task answers with a Join error naming the task, and the plugin logs "Update
  // cancelled" once.
  EXPECT_EQ(answer.error()["kind"], "Join");
  EXPECT_TRUE(std::regex_match(answer.error()["message"].get<std::string>(),
                               std::regex("task [0-9]+ was cancelled")))
      << answer.error();
  EXPECT_EQ(logs.count(log::Level::Info, "update", "Update cancelled"), 1u);
  EXPECT_EQ(program(), kOldProgram);
  // Cancellation while bytes are pending means no downloaded or installing record was sent.
  for (const auto& phase : phases()) {
    EXPECT_TRUE(phase == "checking" || phase == "downloading") << phase;
  }
  // Nothing runs any more: a second cancel does nothing, and logs nothing.
  EXPECT_EQ(call("cmd_cancel_update"), Json());
  EXPECT_EQ(logs.count(log::Level::Info, "update", "Update cancelled"), 1u);
  // The cancelled run returned nullopt, so the service wrote no closing log line.
  EXPECT_EQ(logs.count(log::Level::Info, "update", "Update task finished: Ok(())"), 0u);
}

TEST_F(UpdatePlugin, BadBaseUrlFailsBothCommandsBeforeAnyRequest) {
  struct Case {
    std::string base;
    Json error;
  } cases[] = {
      {"", {{"kind", "UrlParse"}, {"message", "relative URL without a base"}}},
      {"http://127.0.0.1:1",
       {{"kind", "Updater"},
        {"message",
         "The updater endpoint must use https, not http: "
         "http://127.0.0.1:1/v1/stable/{{target}}/{{arch}}/{{current_version}}"}}},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv env({{"BRASK_UPDATE_BASE_URL", c.base}});
    // A fresh harness per case, so the channel-7 records start empty for each base.
    harness_ = std::make_unique<testing::CommandHarness>(app_);
    EXPECT_EQ(call("cmd_check_update", {{"channel", "stable"}}), std::unexpected(c.error));
    EXPECT_EQ(call("cmd_download_and_install_update",
                   {{"channel", "stable"}, {"onProgress", "__CHANNEL__:7"}}),
              std::unexpected(c.error));
    // The download command still sends its checking record, because the task sends it before
    // building the updater.
    EXPECT_EQ(phases(), std::vector<std::string>{"checking"});
  }
  // Both bases fail while the endpoint is being built, so the server never sees a request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST(UpdatePluginSetup, CommandsNeedTheUpdaterSettings) {
  shell::App app;
  app.register_plugin(make_update_plugin());
  app.set_capabilities({"plugin:update|cmd_check_update"});
  app.build();
  testing::CommandHarness harness(app);
  // Without configure_updater the command fails with an Updater error instead of building from
  // defaults.
  EXPECT_EQ(
      harness.call("plugin:update|cmd_check_update", Json{{"channel", "beta"}}),
      std::unexpected(Json{{"kind", "Updater"}, {"message", "The updater is not configured"}}));
}

}  // namespace
}  // namespace brask::update
