/*
 * Tests the game-file task lists: the fixed logging configuration and its rewrite, library tasks
 * split between fetched and in-place files, and asset index reading, then whole batches through
 * the GameBatch fixture on fake services. The fixture finds version files through the fake
 * manifest and can publish edited copies that shadow the original entry. It lists tasks with
 * game_download_tasks, runs them with download_files, and then checks request counts per server
 * path, the files left on disk, and the exact error named for bad versions, indexes or replies.
 * down_for builds a handler whose shared state times an outage from its first request.
 */
#include "install/game_files.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "download/batch.hpp"
#include "download/verify.hpp"
#include "install/test_services.hpp"
#include "install/vanilla.hpp"
#include "shared/digest.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
namespace fake_game = brask::testing::fake_game;
using brask::testing::FakeReply;
using brask::testing::read_text;
using brask::testing::write_text;
using download::Checksum;
using download::DownloadTask;
using download::DownloadTaskType;
using Kind = InstallError::Kind;

// A service down for a moment: a web server's 503 page (with a `Retry-After` when one is given)
// until `outage` has passed since the first request, then `body`.
brask::testing::FakeHandler down_for(std::chrono::milliseconds outage, std::string body,
                                     std::optional<std::string> retry_after) {
  // Shared by every copy of the returned handler; the mutex makes the first request's time get set
  // exactly once even when requests arrive together.
  struct Outage {
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> first;
  };
  // The state sits behind a shared_ptr so every copy of the handler, however the fake server
  // stores it, reads one outage clock.
  return [outage, body = std::move(body), retry_after,
          state = std::make_shared<Outage>()](const brask::testing::FakeRequest&) {
    std::lock_guard lock(state->mutex);
    auto now = std::chrono::steady_clock::now();
    // The outage is timed from the first request, not from when the handler is made, so setup
    // before the batch does not use it up.
    if (!state->first) state->first = now;
    // With a 1 s outage and requests at 0 s, 0.4 s and 1.1 s, the first two get the 503 page and
    // the third gets the body.
    if (now - *state->first >= outage) return FakeReply::text(body);
    auto reply = FakeReply::server_page(503);
    // Without a Retry-After the client's own retry delay decides the wait, so both ways of waiting
    // are exercised.
    if (retry_after) reply.headers.emplace_back("Retry-After", *retry_after);
    return reply;
  };
}

// Computes the SHA-1 hex of known bytes, giving the checksums the tasks and files are expected to
// carry.
std::string sha1_of(std::string_view bytes) {
  shared::Digest digest(shared::DigestKind::Sha1);
  digest.update(bytes);
  return digest.finish_hex();
}

TEST(LoggingConfiguration, IsTheFixedTextWrittenOverAnyEdit) {
  // Pinning both the size and the digest makes any edit of the text fail here; the CR LF line ends
  // count toward the size.
  EXPECT_EQ(kLoggingConfiguration.size(), 1108u);
  EXPECT_EQ(sha1_of(kLoggingConfiguration), "1557391649ec00528fd2383366be141279b28321");

  brask::testing::TempDir dir;
  GameDirs dirs = game_directories(dir.path());
  ASSERT_TRUE(write_logging_configuration(dirs, "1.20.1"));
  auto file = dir.path() / "versions" / "1.20.1" / "log4j2.xml";
  // Something else is written over the file so the second call has to replace it; a write that
  // skipped existing files would fail the next check.
  write_text(file, "<Configuration/>");
  ASSERT_TRUE(write_logging_configuration(dirs, "1.20.1"));
  EXPECT_EQ(read_text(file), kLoggingConfiguration);

  // ".." is not a plain folder name, so the call refuses before creating anything, with the same
  // kind a bad version id gets.
  auto refused = write_logging_configuration(dirs, "..");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::ResolveVersionJsonFailed);
}

TEST(LibraryTasks, AddressedLibrariesAreFetchedAndOthersMustBeInPlace) {
  brask::testing::TempDir dir;
  GameDirs dirs = game_directories(dir.path());
  // Writes a library file below the libraries folder, creating its parent folders first, as a
  // loader's installer would.
  auto place = [&](const std::string& path, const std::string& bytes) {
    fs::create_directories((dirs.libraries / path).parent_path());
    write_text(dirs.libraries / path, bytes);
  };
  place("a/local/1/local-1.jar", "written by an installer");
  place("a/unchecked/1/unchecked-1.jar", "anything");
  // The empty url marks a library that must already be in place; its SHA-1 is that of the bytes
  // placed above, so the check in place passes.
  const version::ResolvedLibrary checked{false, 23, "", "a/local/1/local-1.jar",
                                         sha1_of("written by an installer")};
  // Without a SHA-1 only the file's presence is checked, so any content passes.
  const version::ResolvedLibrary unchecked{false, {}, "", "a/unchecked/1/unchecked-1.jar", {}};
  const version::ResolvedLibrary remote{false, 5, "http://127.0.0.1:1/b.jar", "b/b/1/b-1.jar",
                                        std::string(40, 'b')};
  const version::ResolvedLibrary natives{true, {}, "http://127.0.0.1:1/n.jar", "n/n/1/n-1.jar", {}};

  // remote is listed twice to show duplicates are kept; checked and unchecked lie in place and
  // produce no task.
  std::vector<version::ResolvedLibrary> libraries{checked, remote, unchecked, natives, remote};
  auto tasks = library_download_tasks(dirs, libraries);
  ASSERT_TRUE(tasks) << tasks.error().display();
  // In library order, duplicates kept, without the ones in place.
  EXPECT_EQ(*tasks, (std::vector<DownloadTask>{
                        {remote.url, dirs.libraries / remote.path, 5,
                         Checksum::sha1(std::string(40, 'b')), DownloadTaskType::Libraries},
                        {natives.url, dirs.libraries / natives.path, std::nullopt, Checksum::none(),
                         DownloadTaskType::Libraries},
                        {remote.url, dirs.libraries / remote.path, 5,
                         Checksum::sha1(std::string(40, 'b')), DownloadTaskType::Libraries}}));

  // Each case pairs a fetchable library with one bad in-place library; the whole call must fail,
  // naming the in-place file.
  struct Case {
    version::ResolvedLibrary library;
    Kind kind;
    std::string text;
  } cases[] = {
      {{false, {}, "", "a/gone/1/gone-1.jar", {}},
       Kind::Io,
       "The library " + (dirs.libraries / "a/gone/1/gone-1.jar").string() +
           " is missing and has no address to download it from"},
      {{false, {}, "", "a/local/1/local-1.jar", std::string(40, '0')},
       Kind::ChecksumMissmatch,
       (dirs.libraries / "a/local/1/local-1.jar").string()},
  };
  for (const auto& c : cases) {
    std::vector<version::ResolvedLibrary> one{remote, c.library};
    auto failed = library_download_tasks(dirs, one);
    // The fetchable library does not rescue the list: a failed check in place fails the call
    // before any task is returned.
    ASSERT_FALSE(failed) << c.text;
    EXPECT_EQ(failed.error(), InstallError::of(c.kind, c.text));
  }
}

TEST(AssetIndex, HashesMustBeFortyLowerCaseHexDigits) {
  const std::string good(40, 'a');
  // The extra "virtual" key does not stop the read; only the objects and their hashes are kept.
  auto read = read_asset_objects(R"({"virtual": true, "objects": {"x": {"hash": ")" + good +
                                 R"(", "size": 3}}})");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->objects.at("x").size, 3u);

  // Too short, too long, upper case, a climb out of the folder and a slash inside: the hash
  // becomes a file path, so each must fail as JsonParse with the hash quoted in the message.
  for (std::string hash :
       std::vector<std::string>{std::string(39, 'a'), std::string(41, 'a'), std::string(40, 'A'),
                                "../../../../../../../etc/pw", std::string(38, 'a') + "/a"}) {
    auto refused =
        read_asset_objects(R"({"objects": {"x": {"hash": ")" + hash + R"(", "size": 3}}})");
    ASSERT_FALSE(refused) << hash;
    EXPECT_EQ(refused.error().kind, Kind::JsonParse);
    EXPECT_NE(refused.error().payload.find(hash), std::string::npos) << refused.error().payload;
  }
  // Not an object, objects given as an array, an entry with no size and a short hash, no objects
  // key, and text that is not JSON all fail as JsonParse.
  for (std::string body : {"[]", R"({"objects": []})", R"({"objects": {"x": {"hash": "a"}}})",
                           R"({"other": {}})", "not json"}) {
    auto refused = read_asset_objects(body);
    ASSERT_FALSE(refused) << body;
    EXPECT_EQ(refused.error().kind, Kind::JsonParse) << body;
  }
}

// Each test gets fake services from WithFakeServices and a fresh temporary data root whose game
// folders the batches fill.
class GameBatch : public testing::WithFakeServices {
 protected:
  // The path on the server of a published address.
  std::string server_path(const std::string& url) const {
    // The expectation catches an address on some other host; the remaining path is the key for
    // served files and request counts.
    EXPECT_TRUE(url.starts_with(services_.base_url())) << url;
    return url.substr(services_.base_url().size());
  }
  Json served(const std::string& url) const {
    return Json::parse(*services_.file(server_path(url)));
  }
  // Scans the fake manifest for the first entry with this id and returns an empty string when
  // there is none.
  std::string version_url(std::string_view id) const {
    Json manifest = Json::parse(*services_.file(testing::kManifestPath));
    for (const auto& v : manifest["versions"]) {
      if (v["id"] == id) return v["url"];
    }
    return "";
  }
  // Publishes `version` under `id` in the manifest, in place of any entry of that id.
  void publish(const std::string& id, const std::string& body) {
    // A fresh path per publish keeps earlier published bodies served; the counter is what makes
    // each path new.
    std::string path = "/meta/custom/" + std::to_string(++published_) + ".json";
    services_.put(path, body, "application/json");
    Json manifest = Json::parse(*services_.file(testing::kManifestPath));
    // The new entry copies the first entry's other fields and goes in front, so version_url and
    // the batch find it before any older entry with that id.
    Json entry = manifest["versions"][0];
    entry["id"] = id;
    entry["url"] = services_.base_url() + path;
    manifest["versions"].insert(manifest["versions"].begin(), entry);
    serve_json(testing::kManifestPath, manifest.dump());
  }
  // The served version file of `id`, changed by `edit`, published under `id`.
  template <class Edit>
  void publish_edited(std::string_view id, Edit edit) {
    // Edits start from the version file currently published under the id, so edits made by earlier
    // publishes carry over.
    Json version = served(version_url(id));
    edit(version);
    publish(std::string(id), version.dump());
  }

  // Lists the tasks for one version id into this test's data root.
  std::expected<std::vector<DownloadTask>, InstallError> batch(std::string_view id) {
    return game_download_tasks(id, dirs_);
  }

  brask::testing::TempDir data_;
  GameDirs dirs_ = game_directories(data_.path());
  int published_ = 0;
};

TEST_F(GameBatch, ListsTheClientTheLibrariesTheAssetsAndTheIndex) {
  // The expected list is built from the served JSON, in the order the batch produces: client jar,
  // libraries, asset objects, index.
  Json version = served(version_url(fake_game::kRelease));
  auto tasks = batch(fake_game::kRelease);
  ASSERT_TRUE(tasks) << tasks.error().display();

  std::vector<DownloadTask> expected;
  const Json& client = version["downloads"]["client"];
  const std::string id(fake_game::kRelease);
  expected.push_back(
      {services_.url("game_files",
                     "/v1/objects/" + client["sha1"].get<std::string>() + "/client.jar"),
       dirs_.versions / id / (id + ".jar"), client["size"].get<std::uint64_t>(),
       Checksum::sha1(client["sha1"]), DownloadTaskType::Unknown});
  // This system's libraries only: no other system's natives or bridges.
  for (const auto& library : version["libraries"]) {
    std::string name = library["name"];
    // Libraries for other systems are skipped by name, since the batch keeps only this system's
    // natives and bridges.
    if (name.find("macos") != std::string::npos || name.find("windows") != std::string::npos ||
        name.find("objc") != std::string::npos) {
      continue;
    }
    const Json& artifact = library["downloads"]["artifact"];
    expected.push_back({artifact["url"], dirs_.libraries / artifact["path"].get<std::string>(),
                        artifact["size"].get<std::uint64_t>(), Checksum::sha1(artifact["sha1"]),
                        DownloadTaskType::Libraries});
  }
  const Json& index = version["assetIndex"];
  std::map<std::string, Json> objects;  // by name
  Json index_file = served(index["url"]);
  // Copying into a std::map orders the objects by name, the order the task list follows.
  for (const auto& [name, object] : index_file["objects"].items()) objects[name] = object;
  std::set<std::string> listed;
  for (const auto& [name, object] : objects) {
    std::string hash = object["hash"];
    // Two names of one object: one file, fetched once.
    if (!listed.insert(hash).second) continue;
    expected.push_back({services_.url("assets", "/" + hash.substr(0, 2) + "/" + hash),
                        dirs_.assets / "objects" / hash.substr(0, 2) / hash,
                        object["size"].get<std::uint64_t>(), Checksum::sha1(hash),
                        DownloadTaskType::Unknown});
  }
  // The index task comes last, checked by the version's SHA-1 of it.
  expected.push_back({index["url"], dirs_.assets / "indexes" / "5.json",
                      index["size"].get<std::uint64_t>(), Checksum::sha1(index["sha1"]),
                      DownloadTaskType::Unknown});
  EXPECT_EQ(*tasks, expected);
  EXPECT_EQ(expected.size(), 1 + 3 + 8 + 1 + 1u);  // two names share the first sound
  // The index is in place, as served, before the batch runs.
  EXPECT_EQ(read_text(dirs_.assets / "indexes" / "5.json"),
            *services_.file(server_path(index["url"])));

  // The version file as it was served, and the logging configuration beside it.
  EXPECT_EQ(read_text(dirs_.versions / id / (id + ".json")),
            *services_.file(server_path(version_url(id))));
  EXPECT_EQ(read_text(dirs_.versions / id / "log4j2.xml"), kLoggingConfiguration);
  // The index is fetched once: the batch stores it while listing, so its own index task later
  // finds it in place.
  EXPECT_EQ(requests_to(server_path(index["url"])), 1u);
}

TEST_F(GameBatch, TheIndexIsFetchedOnceCheckedAndRepairedAndEachObjectFetchedOnce) {
  Json version = served(version_url(fake_game::kRelease));
  const std::string index_path = server_path(version["assetIndex"]["url"]);
  const fs::path index_file = dirs_.assets / "indexes" / "5.json";
  Json index = served(version["assetIndex"]["url"]);
  // The two sound names share one hash, which is what lets the test count the object's downloads.
  std::string shared_hash = index["objects"]["minecraft/sounds/fake/0.ogg"]["hash"];
  ASSERT_EQ(index["objects"]["minecraft/sounds/fake/copy-of-0.ogg"]["hash"], shared_hash);
  const std::string object_path =
      server_path(services_.url("assets", "/" + shared_hash.substr(0, 2) + "/" + shared_hash));

  // An install from empty: the index once, the object of two names once.
  auto tasks = batch(fake_game::kRelease);
  ASSERT_TRUE(tasks) << tasks.error().display();
  ASSERT_TRUE(download::download_files(*tasks, {}, {}));
  EXPECT_EQ(requests_to(index_path), 1u);
  EXPECT_EQ(requests_to(object_path), 1u);

  // A damaged copy (cut short, or junk of the same size) is found and replaced by a repair.
  const std::string whole = *services_.file(index_path);
  // Half the file, and junk of the exact same length: a size check alone would miss the second, so
  // the stored copy is compared byte for byte and replaced.
  for (std::string damaged : {whole.substr(0, whole.size() / 2), std::string(whole.size(), 'x')}) {
    write_text(index_file, damaged);
    tasks = batch(fake_game::kRelease);
    ASSERT_TRUE(tasks) << tasks.error().display();
    ASSERT_TRUE(download::download_files(*tasks, {}, {}));
    EXPECT_EQ(read_text(index_file), whole);
  }

  // An index whose bytes are not those the version names is neither read nor kept.
  fs::remove(index_file);
  // A different body gives a SHA-1 that differs from the version's, so the index is refused before
  // it is stored and the file stays absent.
  services_.put(index_path, "{\"objects\": {}}", "application/json");
  auto refused = batch(fake_game::kRelease);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::ChecksumMissmatch);
  EXPECT_FALSE(fs::exists(index_file));
}

TEST_F(GameBatch, ComesCompleteAndVerifiedAndAgainWithOnlyTheMetadataRequested) {
  // A first install from empty must leave every task's file in place and matching its SHA-1 where
  // one is given.
  auto tasks = batch(fake_game::kOldRelease);
  ASSERT_TRUE(tasks) << tasks.error().display();
  ASSERT_TRUE(download::download_files(*tasks, {}, {}));
  for (const auto& task : *tasks) {
    ASSERT_TRUE(fs::is_regular_file(task.file)) << task.file;
    if (task.checksum.kind == Checksum::Kind::Sha1) {
      EXPECT_EQ(sha1_of(read_text(task.file)), task.checksum.hex) << task.file;
    }
  }
  // The old version's native classifier for this system is one of its libraries.
  EXPECT_TRUE(fs::exists(dirs_.libraries / "org/lwjgl/lwjgl/lwjgl-platform/2.9.1/"
                                           "lwjgl-platform-2.9.1-natives-linux.jar"));

  // Requests are counted from here so only the second run's requests are compared.
  size_t before = services_.requests().size();
  tasks = batch(fake_game::kOldRelease);
  ASSERT_TRUE(tasks) << tasks.error().display();
  ASSERT_TRUE(download::download_files(*tasks, {}, {}));
  auto requests = services_.requests();
  std::vector<std::string> paths;
  for (size_t i = before; i < requests.size(); ++i) paths.push_back(requests[i].path);
  Json version = served(version_url(fake_game::kOldRelease));
  // On a second run every file is already verified in place, so only the manifest, the version
  // file and the asset index are requested, in that order.
  EXPECT_EQ(paths, (std::vector<std::string>{testing::kManifestPath,
                                             server_path(version_url(fake_game::kOldRelease)),
                                             server_path(version["assetIndex"]["url"])}));
}

TEST_F(GameBatch, TwoInstallsOfOneVersionTogetherEndWithTheSameVerifiedFiles) {
  // One slot per install: the jthread writes slot 0, this thread writes slot 1, and results keep
  // their default success unless a step fails.
  std::expected<void, InstallError> results[2];
  std::vector<DownloadTask> lists[2];
  {
    // The jthread joins at the end of the block, so both slots are complete before they are
    // checked below.
    std::jthread first([&] {
      auto tasks = batch(fake_game::kRelease);
      if (!tasks) {
        results[0] = std::unexpected(tasks.error());
        return;
      }
      lists[0] = *tasks;
      auto done = download::download_files(*tasks, {}, {});
      if (!done) results[0] = std::unexpected(InstallError::from(done.error()));
    });
    auto tasks = batch(fake_game::kRelease);
    ASSERT_TRUE(tasks) << tasks.error().display();
    lists[1] = *tasks;
    auto done = download::download_files(*tasks, {}, {});
    if (!done) results[1] = std::unexpected(InstallError::from(done.error()));
  }
  // Both installs must succeed, list identical tasks and leave verified files.
  for (const auto& result : results) EXPECT_TRUE(result) << result.error().display();
  EXPECT_EQ(lists[0], lists[1]);
  EXPECT_TRUE(download::verify_existing_files(lists[0], {}).empty());
  // No partial download or temporary file may remain anywhere under the data root once both
  // installs finish.
  for (const auto& entry : fs::recursive_directory_iterator(data_.path())) {
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

// A version file answering with an error status, or a network's sign-in page in its place, is
// named by its status, the page and its address, and nothing of it is stored. A service that
// stays down is asked as often as a file is; a page or a 404 is not asked again.
TEST_F(GameBatch, AVersionFileThatIsNoDocumentIsNamedAndNotStored) {
  const std::string id(fake_game::kRelease);
  const std::string url = version_url(id);
  const std::string path = server_path(url);
  struct Case {
    FakeReply reply;
    std::string message;
    std::size_t requests;
  } cases[] = {
      {FakeReply::text("busy", 503),
       "HTTP status server error (503 Service Unavailable) for url (" + url + ")",
       static_cast<std::size_t>(kDocumentRetries.attempts)},
      {FakeReply::sign_in_page(),
       "the answer for url (" + url +
           ") is a web page (HTTP status 200 OK), not the expected file: a network "
           "sign-in page is the likely cause",
       1},
      {FakeReply::server_page(404),
       "HTTP status client error (404 Not Found) for url (" + url + ")", 1},
  };
  for (const auto& c : cases) {
    // Replaces the reply for the version file's path for this case only; the next case installs
    // its own reply.
    services_.http().on("GET", path, c.reply);
    std::size_t before = requests_to(path);
    auto tasks = batch(id);
    ASSERT_FALSE(tasks) << c.message;
    EXPECT_EQ(tasks.error(), InstallError::network(c.message));
    EXPECT_EQ(requests_to(path) - before, c.requests) << c.message;
    // The version folder must not exist, so nothing of a failed version file was written.
    EXPECT_FALSE(fs::exists(dirs_.versions / id)) << c.message;
  }
}

// A service down for a second is waited out as the files' servers are, with or without a
// `Retry-After`: the install goes on.
TEST_F(GameBatch, AShortOutageOfTheVersionFileOrTheAssetIndexIsWaitedOut) {
  const std::string id(fake_game::kRelease);
  const std::string version_path = server_path(version_url(id));
  const std::string index_path = server_path(served(version_url(id))["assetIndex"]["url"]);
  struct Case {
    std::string path;
    std::optional<std::string> retry_after;
  } cases[] = {
      {version_path, "1"},
      {version_path, std::nullopt},
      {index_path, "1"},
      {index_path, std::nullopt},
  };
  for (const auto& c : cases) {
    // The handler serves the file's real body once the outage has passed, so the batch can succeed
    // after waiting.
    services_.http().on("GET", c.path,
                        down_for(std::chrono::seconds(1), *services_.file(c.path), c.retry_after));
    std::size_t before = requests_to(c.path);
    auto tasks = batch(id);
    ASSERT_TRUE(tasks) << c.path << ": " << tasks.error().display();
    // At least one refused request and one that succeeded.
    EXPECT_GE(requests_to(c.path) - before, 2u) << c.path;
  }
}

TEST_F(GameBatch, FailsWithTheStepsErrorAndWritesNothingOutside) {
  // A success is mapped to an unrelated error kind so that an unexpected success fails the
  // comparisons with a readable value.
  auto error_of = [&](std::string_view id) {
    auto tasks = batch(id);
    return tasks ? InstallError::of(Kind::AlreadyInstalling, "no error") : tasks.error();
  };
  // An id absent from the manifest fails before any version file is fetched.
  EXPECT_EQ(error_of("0.0.0"), InstallError::of(Kind::VersionMetadataNotfound));

  // Without a client download the client jar task cannot be made, and the error names "client".
  publish_edited(fake_game::kRelease, [](Json& v) { v["downloads"].erase("client"); });
  EXPECT_EQ(error_of(fake_game::kRelease), InstallError::invalid_version_json("client"));

  // Both keys are removed, so no asset index can be found and the error names "assetIndex".
  publish_edited(fake_game::kSnapshot, [](Json& v) {
    v.erase("assetIndex");
    v.erase("assets");
  });
  EXPECT_EQ(error_of(fake_game::kSnapshot), InstallError::invalid_version_json("assetIndex"));

  // An id that is a number, not a string, fails resolution.
  publish("broken", "{\"id\": 5}");
  EXPECT_EQ(error_of("broken").kind, Kind::ResolveVersionJsonFailed);

  // A version whose id or asset index would name a place outside the game folders.
  for (std::string bad : {"..", "../escaped", "a/b"}) {
    // Each publish shadows the previous edit, so every bad id or index id is tested on its own.
    publish_edited(fake_game::kNewestRelease, [&](Json& v) { v["id"] = bad; });
    EXPECT_EQ(error_of(fake_game::kNewestRelease).kind, Kind::ResolveVersionJsonFailed) << bad;
    publish_edited(fake_game::kNewestRelease, [&](Json& v) { v["assetIndex"]["id"] = bad; });
    EXPECT_EQ(error_of(fake_game::kNewestRelease).kind, Kind::ResolveVersionJsonFailed) << bad;
  }

  // The asset index unreachable, not an index, or naming an object by something else than its
  // digest.
  Json version = served(version_url(fake_game::kOldRelease));
  std::string index_path = server_path(version["assetIndex"]["url"]);
  // A dropped connection yields no reply at all and is reported as Network.
  FakeReply dropped;
  dropped.drop = true;
  services_.http().on("GET", index_path, dropped);
  EXPECT_EQ(error_of(fake_game::kOldRelease).kind, Kind::Network);
  // An error status is no index whatever its body: named with its status and address.
  services_.http().on("GET", index_path, FakeReply::text("busy", 503));
  EXPECT_EQ(error_of(fake_game::kOldRelease),
            InstallError::network("HTTP status server error (503 Service Unavailable) for url (" +
                                  services_.base_url() + index_path + ")"));
  // A hash that would climb out of the objects folder makes the index unreadable: JsonParse,
  // before any object task is listed.
  services_.http().on("GET", index_path,
                      FakeReply::json({{"objects", {{"x", {{"hash", "../../x"}, {"size", 1}}}}}}));
  EXPECT_EQ(error_of(fake_game::kOldRelease).kind, Kind::JsonParse);

  // After all these failures nothing lies in the data root outside the versions folder: no
  // library, asset object or index was written.
  for (const auto& entry : fs::recursive_directory_iterator(data_.path())) {
    EXPECT_TRUE(entry.path().string().starts_with(dirs_.versions.string()) ||
                entry.path() == dirs_.versions)
        << entry.path();
  }
  // The "../escaped" id must not have created a folder beside the data root.
  EXPECT_FALSE(fs::exists(data_.path().parent_path() / "escaped"));
}

}  // namespace
}  // namespace brask::install
