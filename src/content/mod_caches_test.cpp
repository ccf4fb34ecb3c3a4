/*
 * Tests for the shared mod caches: the exact compact JSON they write, reading them back, and the
 * rule that one bad entry empties a whole file. Other cases check merging on save, keeping a
 * damaged file aside, concurrent writers and logged save failures. Each test works in a fresh
 * temporary folder as the cache folder. Damaged copies are found by the ".corrupt-" prefix that
 * corrupt_copies looks for.
 */
#include "content/mod_caches.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// 128 characters is the length of a SHA-512 digest written in hex.
const std::string kDigestA(128, 'a');
const std::string kDigestB(128, 'b');

// Only the required members and three lists are set; the other optional members stay empty and are
// written as null.
CachedRemoteEntry cached(std::uint64_t ts, std::string project) {
  RemoteCacheEntry entry;
  entry.platform = ContentPlatform::Modrinth;
  entry.project_id = std::move(project);
  entry.name = "Name";
  entry.authors = {"A"};
  entry.loaders = {"fabric"};
  entry.game_versions = {"1.20.1"};
  return {ts, entry};
}

std::vector<fs::path> corrupt_copies(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(name + ".corrupt-")) out.push_back(e.path());
  }
  return out;
}

TEST(ModCaches, WritesCompactRecordsAndReadsThemBack) {
  testing::TempDir dir;
  save_remote_cache(dir.path(), kModrinthCacheFile, {{kDigestA, cached(7, "P1")}});
  // Members are written in a fixed order with no whitespace, and absent optional members appear as
  // null rather than being left out.
  EXPECT_EQ(
      read_text(dir / "modrinth.json"),
      "{\"" + kDigestA +
          R"(":{"ts":7,"platform":"modrinth","project_id":"P1","version_id":null,"name":"Name",)"
          R"("description":null,"icon_url":null,"authors":["A"],"download_url":null,)"
          R"("version_number":null,"loaders":["fabric"],"game_versions":["1.20.1"]}})");
  EXPECT_EQ(load_remote_cache(dir.path(), kModrinthCacheFile),
            (RemoteCache{{kDigestA, cached(7, "P1")}}));

  // An identity given as nullopt is still stored, with both catalogues null.
  save_identity_cache(dir.path(), {{kDigestA, "P1"}}, {{kDigestB, std::nullopt}});
  EXPECT_EQ(read_text(dir / "identity.json"),
            "{\"" + kDigestA + R"(":{"modrinth":"P1","curseforge":null},")" + kDigestB +
                R"(":{"modrinth":null,"curseforge":null}})");
}

TEST(ModCaches, AnEntryBreakingTheRulesEmptiesTheWholeCache) {
  testing::TempDir dir;
  // The unknown member "extra" does not break the entry, so this text alone reads as one entry.
  std::string good = R"({"ts":1,"platform":"curseforge","project_id":"1","name":"",)"
                     R"("authors":[],"loaders":[],"game_versions":[],"extra":true})";
  struct Case {
    std::string text;
    size_t entries;
  } cases[] = {
      {"{\"a\":" + good + "}", 1},
      // Optional members may be null.
      {R"({"a":{"ts":1,"platform":"modrinth","project_id":"1","name":"","icon_url":null,)"
       R"("authors":[],"loaders":[],"game_versions":[]}})",
       1},
      {"{\"a\":" + good + R"(,"b":{"ts":1,"platform":"modrinth","project_id":"1","name":""}})", 0},
      {R"({"a":{"ts":1,"platform":"github","project_id":"1","name":"","authors":[],"loaders":[],)"
       R"("game_versions":[]}})",
       0},
      {R"({"a":{"ts":-1,"platform":"modrinth","project_id":"1","name":"","authors":[],)"
       R"("loaders":[],"game_versions":[]}})",
       0},
      {"[]", 0},
      {"{\"a\":" + good, 0},
      {"\xff", 0},
  };
  for (const auto& c : cases) {
    write_text(dir / "curseforge.json", c.text);
    EXPECT_EQ(load_remote_cache(dir.path(), kCurseforgeCacheFile).size(), c.entries) << c.text;
  }
  // Catalogue members left out of an identity entry read as null.
  write_text(dir / "identity.json", R"({"a":{},"b":{"modrinth":"x"}})");
  EXPECT_EQ(load_identity_cache(dir.path()),
            (IdentityCache{{"a", {}}, {"b", {"x", std::nullopt}}}));
}

TEST(ModCaches, SavesMergeWithTheFileAndKeepADamagedOneAside) {
  testing::TempDir dir;
  testing::LogCapture log;
  write_text(dir / "modrinth.json", "{broken");
  // The damaged file is moved aside with its text intact, and the new file holds only the one
  // saved entry.
  save_remote_cache(dir.path(), kModrinthCacheFile, {{kDigestA, cached(10, "old")}});
  auto kept = corrupt_copies(dir.path(), "modrinth.json");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), "{broken");
  EXPECT_EQ(load_remote_cache(dir.path(), kModrinthCacheFile).size(), 1u);

  // Another writer's entries stay, and of two answers for one digest the newer one does.
  save_remote_cache(dir.path(), kModrinthCacheFile, {{kDigestA, cached(20, "new")}});
  // The stored ts 20 is newer than 10, so "new" stays. Replacement happens on ts <= the incoming
  // ts, so an equal timestamp would be overwritten.
  save_remote_cache(dir.path(), kModrinthCacheFile,
                    {{kDigestA, cached(10, "old")}, {kDigestB, cached(5, "B")}});
  auto merged = load_remote_cache(dir.path(), kModrinthCacheFile);
  EXPECT_EQ(merged.at(kDigestA).entry.project_id, "new");
  EXPECT_EQ(merged.at(kDigestB).entry.project_id, "B");

  // An identity absent now forgets the one known before; the other catalogue's stays.
  save_identity_cache(dir.path(), {{kDigestA, "P"}}, {{kDigestA, "7"}});
  // The empty curseforge map touches nothing, so "7" stays while modrinth is cleared.
  save_identity_cache(dir.path(), {{kDigestA, std::nullopt}}, {});
  EXPECT_EQ(load_identity_cache(dir.path()).at(kDigestA), (IdentityEntry{std::nullopt, "7"}));

  // A stored local entry is never replaced.
  ResolvedMod first, second;
  first.name = "first";
  second.name = "second";
  save_local_cache(dir.path(), {{kDigestA, {{first}}}});
  // An entry with no mods still counts as stored and is added for kDigestB.
  save_local_cache(dir.path(), {{kDigestA, {{second}}}, {kDigestB, {}}});
  auto local = load_local_cache(dir.path());
  EXPECT_EQ(local.at(kDigestA).mods.at(0).name, "first");
  EXPECT_TRUE(local.at(kDigestB).mods.empty());
}

TEST(ModCaches, ConcurrentWritersLoseNoEntry) {
  testing::TempDir dir;
  std::vector<std::thread> writers;
  // 8 threads each save 10 distinct digests, 80 in all. Every save re-reads and merges under the
  // lock, so all 80 must remain.
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string digest = std::to_string(t) + "-" + std::to_string(i);
        save_remote_cache(dir.path(), kCurseforgeCacheFile, {{digest, cached(1, digest)}});
        save_identity_cache(dir.path(), {}, {{digest, digest}});
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(load_remote_cache(dir.path(), kCurseforgeCacheFile).size(), 80u);
  EXPECT_EQ(load_identity_cache(dir.path()).size(), 80u);
}

TEST(ModCaches, AFailedSaveIsLoggedAndLeavesNothingBehind) {
  testing::TempDir dir;
  testing::LogCapture log;
  auto missing = dir / "missing";
  // The folder does not exist, so the save fails. The warning joins the prefix, the file path and
  // the OS error text.
  save_remote_cache(missing, kModrinthCacheFile, {{kDigestA, cached(1, "P")}});
  save_identity_cache(missing, {{kDigestA, "P"}}, {});
  ResolvedMod unnamed;
  unnamed.path = "/mods/\xff.jar";
  // This path does not serialise as JSON. The write then yields no change, so only the serialize
  // warning is logged and no local.json appears.
  save_local_cache(dir.path(), {{kDigestA, {{unnamed}}}});
  EXPECT_EQ(
      log.count(log::Level::Warn, "content::mods::remote",
                "Failed to save mod cache modrinth.json: " + (missing / "modrinth.json").string() +
                    ": No such file or directory (os error 2)"),
      1u);
  EXPECT_EQ(log.count(log::Level::Warn, "content::mods::remote",
                      "Failed to save identity cache: " + (missing / "identity.json").string() +
                          ": No such file or directory (os error 2)"),
            1u);
  EXPECT_EQ(
      log.count(log::Level::Warn, "content::mods::remote", "Failed to serialize local mod cache"),
      1u);
  EXPECT_FALSE(fs::exists(dir / "local.json"));
}

}  // namespace
}  // namespace brask::content
