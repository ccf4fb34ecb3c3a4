// The identification of listed files: which catalogue is asked about which file, when the caches
// answer instead, and what is written.
#include "content/identify.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "content/fingerprint.hpp"
#include "content/mod_caches.hpp"
#include "support/fake_catalogue.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
using testing::FakeCatalogue;
using testing::inode;

// The fixed clock the tests start from. Moving now_ to kStart + 86'399 keeps the first run's cache
// entries fresh, and kStart + 86'400 makes them stale.
constexpr std::uint64_t kStart = 1'700'000'000;

// Changes whenever a cache file is replaced.
class Identify : public ::testing::Test {
 protected:
  Identify() { fs::create_directories(cache_dir_); }

  // Writes the file and records what the lookups need. The SHA-512 digest is the key, the path is
  // stored by digest for the CurseForge lookup, and the CurseForge fingerprint is computed from
  // the same bytes, since the fake catalogue is keyed by fingerprint.
  ModFileRecord file(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    testing::write_text(path, bytes);
    std::string digest = *hash_file_sha512(path);
    paths_[digest] = path;
    fingerprints_[digest] = curseforge_fingerprint(bytes);
    return {digest, path, {}};
  }
  void known_to_modrinth(const ModFileRecord& f, const std::string& project) {
    catalogue_.add_modrinth_file(f.digest, {project,
                                            "V" + project,
                                            "Modrinth " + project,
                                            "",
                                            "",
                                            "T" + project,
                                            {"author"},
                                            "1",
                                            {"fabric"},
                                            {},
                                            ""});
  }
  void known_to_curseforge(const ModFileRecord& f, std::int64_t mod) {
    // Only files made through file() have a fingerprint here; at() throws for any other.
    catalogue_.add_curseforge_file(fingerprints_.at(f.digest),
                                   {mod, mod + 1, "CurseForge mod", "", "", {}, "", "", {}});
  }
  RemoteEntries identify(const std::vector<ModFileRecord>& files) {
    // The clock reads now_, so changing now_ between calls stands for time passing, both inside
    // the lookups and for identify_installed_mods.
    CatalogueAccess access{{catalogue_.endpoint("catalogue_mirror") + "/modrinth",
                            catalogue_.endpoint("modrinth_api")},
                           {catalogue_.endpoint("catalogue_mirror") + "/curseforge",
                            catalogue_.endpoint("curseforge_api"), ""},
                           {},
                           [this] { return now_; }};
    return identify_installed_mods(files, paths_, now_, cache_dir_, access);
  }
  // The digests of the version-files requests and the fingerprints requests sent since `from`.
  std::vector<Json> asked(const std::string& path, const std::string& member, size_t from) const {
    // Each matching request body is parsed as JSON and only the named member is kept. `from` is a
    // request count taken earlier, so only later requests are returned.
    std::vector<Json> out;
    auto sent = catalogue_.requests();
    for (size_t i = from; i < sent.size(); ++i) {
      if (sent[i].path == path) out.push_back(Json::parse(sent[i].body)[member]);
    }
    return out;
  }
  std::vector<Json> modrinth_asked(size_t from) const {
    return asked("/mirror/modrinth/v2/version_files", "hashes", from);
  }
  std::vector<Json> curseforge_asked(size_t from) const {
    return asked("/mirror/curseforge/v1/fingerprints/432", "fingerprints", from);
  }

  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  testing::TempDir dir_;
  fs::path cache_dir_ = dir_ / "cache";
  FakeCatalogue catalogue_;
  DigestPaths paths_;
  std::map<std::string, std::uint32_t> fingerprints_;
  // Every call to identify uses this time; tests move it forward to age the caches.
  std::uint64_t now_ = kStart;
};

TEST_F(Identify, WithinADayOnlyFilesUnknownToACatalogueAreAskedAgain) {
  auto both = file("both.jar", "both"), modrinth = file("m.jar", "m"), none = file("n.jar", "n");
  known_to_modrinth(both, "PB");
  known_to_curseforge(both, 100);
  known_to_modrinth(modrinth, "PM");

  // identity.json is empty yet, so all three files are open and asked of both catalogues. both and
  // modrinth are found, and none is known to no catalogue.
  auto first = identify({both, modrinth, none});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first.at(modrinth.digest).project_id, "PM");
  auto identities = load_identity_cache(cache_dir_);
  EXPECT_EQ(identities.at(both.digest), (IdentityEntry{"PB", "100"}));
  EXPECT_EQ(identities.at(modrinth.digest), (IdentityEntry{"PM", std::nullopt}));
  // Even a file no catalogue knows gets an identity entry with neither id set, and neither remote
  // cache keeps an entry for it.
  EXPECT_EQ(identities.at(none.digest), (IdentityEntry{}));
  EXPECT_TRUE(load_remote_cache(cache_dir_, kModrinthCacheFile).contains(both.digest));
  EXPECT_FALSE(load_remote_cache(cache_dir_, kModrinthCacheFile).contains(none.digest));
  EXPECT_FALSE(load_remote_cache(cache_dir_, kCurseforgeCacheFile).contains(none.digest));

  // A file both catalogues know: nothing is asked and nothing written; Modrinth's entry serves.
  now_ = kStart + 86'399;
  size_t sent = catalogue_.requests().size();
  std::vector<ino_t> files;
  for (const char* name : {"modrinth.json", "curseforge.json", "identity.json"}) {
    files.push_back(inode(cache_dir_ / name));
  }
  // both has both ids in identity.json and fresh entries in both caches. The Modrinth cache is
  // checked first, so its entry is the one taken.
  auto again = identify({both});
  EXPECT_EQ(again.at(both.digest).platform, ContentPlatform::Modrinth);
  EXPECT_EQ(catalogue_.requests().size(), sent);
  EXPECT_EQ(inode(cache_dir_ / "modrinth.json"), files[0]);
  EXPECT_EQ(inode(cache_dir_ / "curseforge.json"), files[1]);
  EXPECT_EQ(inode(cache_dir_ / "identity.json"), files[2]);

  // The others are asked again, each only of the catalogue that did not know it.
  identify({both, modrinth, none});
  // modrinth and none are open. modrinth's fresh Modrinth entry answers for it, so Modrinth is
  // asked only about none. CurseForge cached neither file, so it is asked about both in one
  // request.
  EXPECT_EQ(modrinth_asked(sent), std::vector<Json>{Json::array({none.digest})});
  auto fingerprints = curseforge_asked(sent);
  ASSERT_EQ(fingerprints.size(), 1u);
  // The order of fingerprints within the request is left unchecked.
  EXPECT_EQ(std::set<std::uint32_t>(fingerprints[0].begin(), fingerprints[0].end()),
            (std::set<std::uint32_t>{fingerprints_[modrinth.digest], fingerprints_[none.digest]}));

  // A day later the known file is asked of Modrinth alone, which answers.
  now_ = kStart + 86'400;
  sent = catalogue_.requests().size();
  // Both cached entries of both are stale now, so Modrinth is asked. Its answer fills the result,
  // leaving nothing to ask of CurseForge.
  EXPECT_EQ(identify({both}).at(both.digest).platform, ContentPlatform::Modrinth);
  EXPECT_EQ(modrinth_asked(sent), std::vector<Json>{Json::array({both.digest})});
  EXPECT_TRUE(curseforge_asked(sent).empty());
}

TEST_F(Identify, AKnownFileModrinthDoesNotAnswerIsAskedOfCurseforge) {
  auto f = file("f.jar", "f");
  known_to_curseforge(f, 7);
  // identity.json claims both catalogues know f, so f takes the known path. This happens even
  // though the fake Modrinth has no file for it.
  save_identity_cache(cache_dir_, {{f.digest, "gone"}}, {{f.digest, "7"}});
  auto result = identify({f});
  EXPECT_EQ(result.at(f.digest).platform, ContentPlatform::Curseforge);
  // One Modrinth request finds nothing, then one CurseForge request covers what was left.
  EXPECT_EQ(modrinth_asked(0).size(), 1u);
  EXPECT_EQ(curseforge_asked(0).size(), 1u);
  // Identities change only through files asked of both catalogues at once.
  EXPECT_EQ(load_identity_cache(cache_dir_).at(f.digest), (IdentityEntry{"gone", "7"}));
}

TEST_F(Identify, FreshEntriesAnswerWithoutRequestsAndAreWrittenAgain) {
  auto f = file("f.jar", "f");
  RemoteCacheEntry modrinth{
      ContentPlatform::Modrinth, "P", {}, "From Modrinth", {}, {}, {}, {}, {}, {}, {}};
  RemoteCacheEntry curseforge{
      ContentPlatform::Curseforge, "9", {}, "From CurseForge", {}, {}, {}, {}, {}, {}, {}};
  // One stamped a moment ago, one in the future: both fresh.
  save_remote_cache(cache_dir_, kModrinthCacheFile, {{f.digest, {kStart - 10, modrinth}}});
  // There is no identity.json, so f is open and each cache answers for its own catalogue.
  save_remote_cache(cache_dir_, kCurseforgeCacheFile, {{f.digest, {kStart + 500, curseforge}}});
  ino_t before = inode(cache_dir_ / "modrinth.json");

  auto result = identify({f});
  // Modrinth's cached entry is taken first in the loop, and take() keeps a digest's first result,
  // so CurseForge's entry is dropped.
  EXPECT_EQ(result.at(f.digest), modrinth);
  EXPECT_TRUE(catalogue_.requests().empty());
  // The open path marks both caches changed even when no request was made, so modrinth.json is
  // replaced.
  EXPECT_NE(inode(cache_dir_ / "modrinth.json"), before);
  EXPECT_EQ(load_identity_cache(cache_dir_).at(f.digest), (IdentityEntry{"P", "9"}));
}

TEST_F(Identify, ModrinthRefusingStillLetsCurseforgeAnswer) {
  testing::LogCapture log;
  auto f = file("f.jar", "f");
  known_to_curseforge(f, 5);
  // Modrinth answers 404 to every version-files request, while the concurrent CurseForge lookup
  // still goes through.
  catalogue_.http().on("POST", "/mirror/modrinth/v2/version_files",
                       testing::FakeReply::json({{"error", "invalid"}}, 404));
  auto result = identify({f});
  EXPECT_EQ(result.at(f.digest).project_id, "5");
  // The refusal is no answer, and is said.
  auto records = log.records();
  // Exactly one log record, the Modrinth failure; the CurseForge lookup logs nothing.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].message.starts_with(
      "Failed to look up mods on Modrinth: HTTP status client error (404 Not Found)"))
      << records[0].message;
}

}  // namespace
}  // namespace brask::content
