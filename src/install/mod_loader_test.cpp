// The mod-loader entry, what the installer-run loaders share (the repository's checksum, the
// installer download, progress from output lines), and the Fabric and Quilt profiles.
#include "install/mod_loader.hpp"

#include <gtest/gtest.h>

#include "install/fabric.hpp"
#include "install/test_services.hpp"
#include "support/log_capture.hpp"
#include "version/version.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
namespace fake_game = brask::testing::fake_game;
using brask::testing::FakeReply;
using brask::testing::read_text;
using download::Checksum;
using instance::ModLoaderType;
using Kind = InstallError::Kind;

// Three tries a few milliseconds apart.
constexpr shared::RetryPolicy kQuickTries{3, std::chrono::milliseconds(1),
                                          std::chrono::milliseconds(4)};

// Puts the loader root and temp folders under the fixture's dir_; progress_ is shared by every
// install within one test.
class ModLoader : public testing::WithFakeServices {
 protected:
  LoaderPlaces places_{dir_ / "root", dir_ / "temp"};
  InstallProgress progress_;
};

// Each runtime lacks either a type or a version. The empty request log shows that the check comes
// before any network call, so the Java path need not exist.
TEST_F(ModLoader, ARuntimeWithoutLoaderTypeOrVersionIsBrokenBeforeAnyRequest) {
  const instance::InstanceRuntime runtimes[] = {
      {"1.20.1", std::nullopt, "47.2.0"},
      {"1.20.1", ModLoaderType::Forge, std::nullopt},
      {"1.20.1", ModLoaderType::Fabric, std::nullopt},
  };
  for (const auto& runtime : runtimes) {
    auto result = install_mod_loader(runtime, "/nonexistent/java", progress_, places_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_record(), Json({{"kind", "InstanceBroken"}}));
  }
  EXPECT_TRUE(services_.requests().empty());
}

// The successful checksum cases: the reply text is trimmed but not checked as hex, and a 404 gives
// Checksum::none whether its body is plain text, a server's error page or a padded page.
TEST_F(ModLoader, MavenChecksumIsTheTrimmedTextOrNoneOnlyWhenNotPublished) {
  auto url = [&](const std::string& path) { return services_.url("forge_maven", path); };
  services_.put("/forge/crlf.jar.sha1", "0123abcd\r\n");
  services_.put("/forge/spaced.jar.sha1", "  not checked here  ");
  services_.http().on("GET", "/forge/gone.jar.sha1", FakeReply::text("0123abcd", 404));
  // The page a common web server sends for a file it does not have is a 404 all the same.
  services_.http().on("GET", "/forge/gone-page.jar.sha1", FakeReply::server_page(404));
  // Pads the 404 page's head with 20 << 10 = 20480 spaces in a style block, so even a large error
  // page still reads as "not published".
  auto styled = FakeReply::server_page(404);
  styled.body.insert(styled.body.find("</head>"),
                     "<style>" + std::string(20 << 10, ' ') + "</style>");
  services_.http().on("GET", "/forge/gone-styled.jar.sha1", styled);
  // A passing fault is tried again.
  services_.http().on_sequence("GET", "/forge/busy-once.jar.sha1",
                               {FakeReply::text("busy", 503), FakeReply::text("0123abcd")});
  struct Case {
    std::string url;
    Checksum checksum;
  } cases[] = {
      {url("/crlf.jar"), Checksum::sha1("0123abcd")},
      {url("/spaced.jar"), Checksum::sha1("not checked here")},
      {url("/gone.jar"), Checksum::none()},
      {url("/gone-page.jar"), Checksum::none()},
      {url("/gone-styled.jar"), Checksum::none()},
      {url("/busy-once.jar"), Checksum::sha1("0123abcd")},
  };
  for (const auto& c : cases) {
    auto checksum = fetch_maven_sha1(c.url, {}, kQuickTries);
    ASSERT_TRUE(checksum) << c.url << ": " << checksum.error().display();
    EXPECT_EQ(*checksum, c.checksum) << c.url;
  }
  // Two requests, the 503 and then the success, show exactly one retry.
  EXPECT_EQ(requests_to("/forge/busy-once.jar.sha1"), 2u);
}

// Any failure of the checksum but "not published" fails once the tries are spent: the installer
// is never run unchecked because of it.
TEST_F(ModLoader, AChecksumThatCannotBeFetchedFailsNamingItsCause) {
  auto url = [&](const std::string& path) { return services_.url("forge_maven", path); };
  // A reply marked drop stands for a connection cut short; since the transport may resend it, that
  // case only checks a lower bound of three requests.
  auto reset = FakeReply::text("0123abcd");
  reset.drop = true;
  services_.http().on("GET", "/forge/broken.jar.sha1", FakeReply::text("0123abcd", 503));
  services_.http().on("GET", "/forge/reset.jar.sha1", reset);
  services_.http().on("GET", "/forge/portal.jar.sha1", FakeReply::sign_in_page());
  services_.http().on("GET", "/forge/down.jar.sha1", FakeReply::server_page(503));
  // Bytes that are not valid UTF-8 fail as ChecksumMissmatch after one request rather than as
  // Network.
  services_.put("/forge/binary.jar.sha1", "\xff\xfe");
  struct Case {
    std::string path;
    Kind kind;
    std::string message;  // "" : only the kind is checked (the transport's own text)
    // Requests the tries send; nullopt where curl itself sends one again on a fresh connection.
    std::optional<std::size_t> requests;
  } cases[] = {
      {"/broken.jar", Kind::Network,
       "HTTP status server error (503 Service Unavailable) for url (" + url("/broken.jar.sha1") +
           ")",
       3},
      {"/reset.jar", Kind::Network, "", std::nullopt},
      // A sign-in page stays until the user signs in: it is not asked again.
      {"/portal.jar", Kind::Network,
       "the answer for url (" + url("/portal.jar.sha1") +
           ") is a web page (HTTP status 200 OK), not the expected file: a network sign-in page "
           "is the likely cause",
       1},
      {"/down.jar", Kind::Network,
       "HTTP status server error (503 Service Unavailable) for url (" + url("/down.jar.sha1") + ")",
       3},
      {"/binary.jar", Kind::ChecksumMissmatch,
       "the checksum at " + url("/binary.jar.sha1") + " is not text, so the installer is not run",
       1},
  };
  for (const auto& c : cases) {
    auto checksum = fetch_maven_sha1(url(c.path), {}, kQuickTries);
    ASSERT_FALSE(checksum) << c.path;
    EXPECT_EQ(checksum.error().kind, c.kind) << c.path;
    if (!c.message.empty()) {
      EXPECT_EQ(checksum.error().payload, c.message) << c.path;
    }
    if (c.requests) {
      EXPECT_EQ(requests_to("/forge" + c.path + ".sha1"), *c.requests) << c.path;
    } else {
      EXPECT_GE(requests_to("/forge" + c.path + ".sha1"), 3u) << c.path;
    }
  }
  // Nothing is expected to listen on loopback port 1, so the connection fails and is reported as
  // Network.
  auto unreachable = fetch_maven_sha1("http://127.0.0.1:1/unreachable.jar", {}, kQuickTries);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, Kind::Network);

  // A stop during the pause ends the tries at once.
  std::stop_source stop;
  // The stop is requested before the call, so the first pause after the 503 already sees it and
  // the result is Aborted.
  stop.request_stop();
  auto stopped = fetch_maven_sha1(url("/broken.jar"), stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Kind::Aborted);
}

TEST_F(ModLoader, InstallerDownloadsStartFreshAndGoUncheckedWithAWarnWithoutChecksum) {
  const std::string path = "/neoforge/installer.jar";
  services_.put(path, "installer bytes");
  brask::testing::LogCapture logs;
  // The parent folder does not exist yet, so a successful download shows that the folders are
  // made.
  auto file = places_.temp / "nested" / "installer.jar";
  ASSERT_TRUE(download_loader_installer(
      "install::neoforge", services_.url("neoforge_maven", "/installer.jar"), file, progress_));
  EXPECT_EQ(read_text(file), "installer bytes");
  // This snapshot is kept so that its count can be compared after the second download.
  auto first = progress_.snapshot();
  EXPECT_EQ(install_event_to_json(first)["progress"]["phase"], "downloadInstaller");
  EXPECT_EQ(first.loader.download->completed_tasks.load(), 1u);
  EXPECT_EQ(
      logs.count(log::Level::Info, "install::neoforge",
                 "The installer url is: " + services_.url("neoforge_maven", "/installer.jar")),
      1u);
  EXPECT_EQ(
      logs.count(log::Level::Warn, "install::neoforge",
                 "No checksum was found for " + services_.url("neoforge_maven", "/installer.jar") +
                     ": the installer is not checked"),
      1u);

  // With a checksum that does not match, the download fails, counted from zero again.
  services_.put(path + ".sha1", "0000000000000000000000000000000000000000");
  // Removed so that the second download cannot find the earlier bytes.
  fs::remove(file);
  auto mismatch = download_loader_installer(
      "install::neoforge", services_.url("neoforge_maven", "/installer.jar"), file, progress_);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, Kind::ChecksumMissmatch);
  auto second = progress_.snapshot();
  EXPECT_EQ(second.loader.download->completed_tasks.load(), 0u) << "a state of its own";
  // The earlier snapshot still reads one, so the failed download counted in a new download state
  // rather than resetting the old one.
  EXPECT_EQ(first.loader.download->completed_tasks.load(), 1u);
}

// Each line is trimmed of Unicode white space at both ends, including the ideographic and no-break
// spaces, then cut to 200 characters. Traced: the long line is 2 spaces, 150 a, 100 e and a tab;
// trimmed it has 250 characters and keeps 150 a and 50 e. The 250 accented characters take 500
// bytes, of which 400 are kept.
TEST(ReportInstallerOutput, TrimmedFirst200CharactersAndNothingForBlankLines) {
  std::string long_line = "  " + std::string(150, 'a') + std::string(100, 'e') + "\t";
  // "é" is two bytes: 200 characters, not bytes, are kept.
  std::string accented;
  for (int i = 0; i < 250; ++i) accented += "\xc3\xa9";
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"  Extracting json \r", "Extracting json"},
      {long_line, std::string(150, 'a') + std::string(50, 'e')},
      {accented, accented.substr(0, 400)},
      {"\xe3\x80\x80 ideographic space \xc2\xa0", "ideographic space"},
  };
  for (const auto& c : cases) {
    InstallProgress progress;
    report_installer_output(progress, c.line);
    EXPECT_EQ(install_event_to_json(progress.snapshot()),
              Json({{"job", "InstallModLoader"},
                    {"progress", {{"phase", "runInstaller"}, {"detail", {{"message", c.shown}}}}}}))
        << c.line;
  }
  InstallProgress progress;
  // A line that is only white space sets no phase, so the snapshot stays at the Prepare job.
  report_installer_output(progress, " \t\r\n");
  EXPECT_EQ(install_event_to_json(progress.snapshot()), Json({{"job", "Prepare"}}));
}

// Each profile is stored under versions/<id>/<id>.json, inherits the fake release, and carries two
// libraries for Fabric and three for Quilt.
TEST_F(ModLoader, FabricAndQuiltProfilesAreSavedUnderTheirOwnId) {
  brask::testing::LogCapture logs;
  struct Case {
    ModLoaderType type;
    std::string loader;
    std::string id;
  } cases[] = {
      {ModLoaderType::Fabric, std::string(fake_game::kFabricLoader), "fabric-loader-0.15.7-1.20.1"},
      {ModLoaderType::Quilt, std::string(fake_game::kQuiltLoader), "quilt-loader-0.26.0-1.20.1"},
  };
  for (const auto& c : cases) {
    instance::InstanceRuntime runtime{std::string(fake_game::kRelease), c.type, c.loader};
    ASSERT_TRUE(install_mod_loader(runtime, "/nonexistent/java", progress_, places_)) << c.id;
    auto file = places_.data_root / "versions" / c.id / (c.id + ".json");
    auto saved = version::parse_version_json(read_text(file));
    ASSERT_TRUE(saved) << c.id;
    EXPECT_EQ(saved->id, c.id);
    EXPECT_EQ(saved->inherits_from, std::string(fake_game::kRelease));
    EXPECT_EQ(saved->libraries->size(), c.type == ModLoaderType::Fabric ? 2u : 3u);
    // Installing again rewrites the same bytes.
    auto first = read_text(file);
    // A second install writes over the existing file rather than failing because it is already
    // there.
    ASSERT_TRUE(install_mod_loader(runtime, "/nonexistent/java", progress_, places_));
    EXPECT_EQ(read_text(file), first);
  }
  // Both loaders log under the Fabric target, so the line is counted once per case.
  EXPECT_EQ(logs.count(log::Level::Info, "install::fabric", "Saving version metadata file"), 2u);
  EXPECT_EQ(install_event_to_json(progress_.snapshot()), Json({{"job", "Prepare"}}))
      << "neither sets a phase";
}

// Every bad profile fails before the data root is created, whether the fault is its status, its id
// or a library path.
TEST_F(ModLoader, ProfilesAreCheckedBeforeAnythingIsWritten) {
  const std::string path = "/fabric" + fabric_profile_path("1.20.1", "9.9.9");
  struct Case {
    std::string name;
    std::string body;
    Kind kind;
  } cases[] = {
      {"error page", R"({"code": 400, "message": "no such loader"})", Kind::Network},
      {"climbing id", R"({"id": "../x"})", Kind::ResolveVersionJsonFailed},
      {"id with a slash", R"({"id": "a/b"})", Kind::ResolveVersionJsonFailed},
      {"library leaving its folder",
       R"({"id": "fabric-loader-9.9.9-1.20.1", "libraries": [{"name": "a:b:1",
           "downloads": {"artifact": {"path": "../../escape.jar", "url": "http://x/y.jar"}}}]})",
       Kind::ResolveVersionJsonFailed},
  };
  for (const auto& c : cases) {
    // Only the error-page case is served with status 400; the others come with 200, so what is
    // refused is their id or library path.
    services_.http().on("GET", path, FakeReply::text(c.body, c.kind == Kind::Network ? 400 : 200));
    auto result = install_fabric("1.20.1", "9.9.9", places_.data_root);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
  }
  EXPECT_FALSE(fs::exists(places_.data_root)) << "no folder was made";
  EXPECT_FALSE(fs::exists(dir_ / "x"));

  // An error status is no profile, whatever its body; keys the version record does not know
  // are dropped.
  const std::string profile = R"({"id": "fabric-loader-9.9.9-1.20.1", "extra": {"a": 1}})";
  // The same valid profile is refused when served with status 500, and the error names that status
  // and the url.
  services_.http().on("GET", path, FakeReply::text(profile, 500));
  auto refused = install_fabric("1.20.1", "9.9.9", places_.data_root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            InstallError::network("HTTP status server error (500 Internal Server Error) for url (" +
                                  services_.base_url() + path + ")"));
  EXPECT_FALSE(fs::exists(places_.data_root));
  services_.http().on("GET", path, FakeReply::text(profile));
  ASSERT_TRUE(install_fabric("1.20.1", "9.9.9", places_.data_root));
  auto saved = read_text(places_.data_root /
                         "versions/fabric-loader-9.9.9-1.20.1/fabric-loader-9.9.9-1.20.1.json");
  // The unknown key is gone from the saved file, so the file is written from the parsed record,
  // not stored as received.
  EXPECT_EQ(saved.find("extra"), std::string::npos);
}

}  // namespace
}  // namespace brask::install
