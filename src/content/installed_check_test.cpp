// Whether a catalogue project is installed: identity.json names the candidates, the mods folder's
// files are matched by content, and the catalogue's data comes from its cache while fresh.
#include "content/installed_check.hpp"

#include <gtest/gtest.h>

#include "content/mod_caches.hpp"
#include "support/fake_catalogue.hpp"
#include "support/jar_builder.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
using testing::FakeCatalogue;
using testing::JarBuilder;

// Every check runs at this time, and cache stamps in the tests are set relative to it.
constexpr std::uint64_t kNow = 1'700'000'000;

class InstalledCheck : public ::testing::Test {
 protected:
  InstalledCheck() {
    fs::create_directories(mods_);
    fs::create_directories(cache_);
  }

  // A Fabric jar in the mods folder; its digest.
  std::string jar(const std::string& name, const std::string& id) {
    // A minimal Fabric jar. Its digest is what identity.json and the caches are keyed by.
    auto path =
        JarBuilder()
            .add("fabric.mod.json", R"({"schemaVersion":1,"id":")" + id + R"(","version":"1.0"})")
            .write(mods_ / name);
    return *hash_file_sha512(path);
  }
  // Only project and name are set. The name tells a cached answer apart from the fake catalogue's
  // "Looked up".
  RemoteCacheEntry entry(const std::string& project) const {
    RemoteCacheEntry entry;
    entry.project_id = project;
    entry.name = "Catalogue name";
    return entry;
  }
  ModInstalledInfo check(std::string_view project,
                         ContentPlatform platform = ContentPlatform::Modrinth) {
    // The clock always returns kNow, so freshness is judged against it.
    CatalogueAccess access{{catalogue_.endpoint("catalogue_mirror") + "/modrinth",
                            catalogue_.endpoint("modrinth_api")},
                           {catalogue_.endpoint("catalogue_mirror") + "/curseforge",
                            catalogue_.endpoint("curseforge_api"), ""},
                           {},
                           [] { return kNow; }};
    return check_mod_installed(mods_, cache_, platform, project, access);
  }

  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  testing::TempDir dir_;
  fs::path mods_ = dir_ / "mods";
  fs::path cache_ = dir_ / "cache";
  FakeCatalogue catalogue_;
};

TEST_F(InstalledCheck, AProjectUnknownOrWithoutItsFileIsNotInstalled) {
  auto digest = jar("a.jar", "a");
  // identity.json is still empty, so there is no candidate and the check stops at once.
  EXPECT_FALSE(check("P1").installed);
  save_identity_cache(cache_, {{digest, "P1"}}, {});
  // Known on Modrinth only, so the CurseForge question finds nothing.
  EXPECT_FALSE(check("P1", ContentPlatform::Curseforge).installed);
  // With the jar gone, identity.json still names the digest, but no file in the folder matches it.
  fs::remove(mods_ / "a.jar");
  auto info = check("P1");
  EXPECT_FALSE(info.installed);
  EXPECT_TRUE(info.mods.empty());
  // None of the three checks sent a request.
  EXPECT_TRUE(catalogue_.requests().empty());
}

TEST_F(InstalledCheck, AFreshCacheEntryAnswersAndAStaleOneIsLookedUp) {
  auto digest = jar("a.jar", "a");
  save_identity_cache(cache_, {{digest, "P1"}}, {});
  catalogue_.add_modrinth_file(
      digest, {"P1", "V2", "Looked up", "", "", "T", {"alice"}, "2.0", {"fabric"}, {}, ""});
  struct Case {
    std::uint64_t ts;
    bool asks;
  };
  // Entries 86'399 seconds old or 500 seconds in the future count as fresh. An entry exactly
  // 86'400 seconds old is stale and gets looked up.
  for (auto [ts, asks] :
       {Case{kNow - 86'399, false}, Case{kNow + 500, false}, Case{kNow - 86'400, true}}) {
    // A stored entry with a newer stamp would win over this one.
    fs::remove(cache_ / kModrinthCacheFile);
    save_remote_cache(cache_, kModrinthCacheFile, {{digest, {ts, entry("P1")}}});
    size_t before = catalogue_.requests().size();
    auto info = check("P1");
    ASSERT_TRUE(info.installed);
    ASSERT_EQ(info.mods.size(), 1u);
    EXPECT_EQ(info.mods[0].path, mods_ / "a.jar");
    EXPECT_EQ(info.mods[0].source_id, "P1");
    // The name shows where the entry came from, the cache or the fake catalogue.
    EXPECT_EQ(info.mods[0].name, asks ? "Looked up" : "Catalogue name") << ts;
    EXPECT_EQ(catalogue_.requests().size() > before, asks) << ts;
  }
  // The last case's lookup stamped the cache entry with kNow.
  EXPECT_EQ(load_remote_cache(cache_, kModrinthCacheFile).at(digest).ts, kNow);
  EXPECT_EQ(load_identity_cache(cache_).at(digest).modrinth, "P1");
}

TEST_F(InstalledCheck, AMatchedFileThatIsNoModIsInstalledWithoutMods) {
  testing::LogCapture log;
  testing::write_text(mods_ / "notes.txt", "not a mod");
  auto notes = *hash_file_sha512(mods_ / "notes.txt");
  auto broken = JarBuilder().add("fabric.mod.json", "{").write(mods_ / "broken.jar");
  auto broken_digest = *hash_file_sha512(broken);
  // Both files are tied to CurseForge project 77, so both match.
  save_identity_cache(cache_, {}, {{notes, "77"}, {broken_digest, "77"}});
  auto info = check("77", ContentPlatform::Curseforge);
  // The project counts as installed although neither file yields a mod. notes.txt is no mod and is
  // skipped silently, while broken.jar fails to parse and gives the only log record.
  EXPECT_TRUE(info.installed);
  EXPECT_TRUE(info.mods.empty());
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_TRUE(log.records()[0].message.starts_with("Failed to parse mod " + broken.string()));
}

}  // namespace
}  // namespace brask::content
