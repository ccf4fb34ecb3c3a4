/*
 * Tests the CurseForge fingerprint and the catalogue entry helpers. Fingerprints must ignore
 * white-space bytes and agree between in-memory and file input. Freshness must hold for just under
 * a day. Applying an entry must keep local values wherever the catalogue gives nothing.
 */
#include "content/remote_entry.hpp"

#include <gtest/gtest.h>

#include <random>

#include "content/fingerprint.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

TEST(CurseforgeFingerprint, SkipsWhiteSpaceBytes) {
  // Inputs that differ only by spaces, tabs, CR and LF must share one fingerprint; the empty text
  // and pure white space form one group, "abc" and its spaced forms another.
  struct Case {
    std::string bytes;
    std::uint32_t fingerprint;
  } cases[] = {
      {"", 1540447798},         {" \t\r\n  ", 1540447798},    {"abc", 1621425345},
      {"a b\tc\n", 1621425345}, {"\r\na\n\nbc ", 1621425345},
  };
  for (const auto& c : cases) EXPECT_EQ(curseforge_fingerprint(c.bytes), c.fingerprint) << c.bytes;
}

TEST(CurseforgeFingerprint, OfAFileAsOfItsBytes) {
  testing::TempDir dir;
  // Larger than one reading piece, with white space falling across the pieces' borders.
  std::mt19937 random(7);
  // The fixed seed makes the bytes the same on every run; about one byte in five is forced to a
  // space, the rest are arbitrary.
  std::string bytes(700'001, '\0');
  for (auto& c : bytes) c = static_cast<char>(random() % 5 == 0 ? ' ' : random());
  testing::write_text(dir / "mod.jar", bytes);
  EXPECT_EQ(fingerprint_file(dir / "mod.jar"), curseforge_fingerprint(bytes));
  // A missing file gives an error, and a directory gives invalid_argument rather than a
  // fingerprint.
  EXPECT_FALSE(fingerprint_file(dir / "missing.jar"));
  EXPECT_EQ(fingerprint_file(dir.path()).error(), std::errc::invalid_argument);
}

TEST(RemoteEntry, FreshForADayAndWhenStampedInTheFuture) {
  CachedRemoteEntry cached{1'000'000, {}};
  // 86'399 seconds old is the last fresh moment; exactly 86'400 is already stale.
  EXPECT_TRUE(is_fresh(cached, 1'000'000 + 86'399));
  EXPECT_FALSE(is_fresh(cached, 1'000'000 + 86'400));
  // A `now` before the stamp counts as age zero, hence fresh.
  EXPECT_TRUE(is_fresh(cached, 5));
}

TEST(RemoteEntry, AppliesWhatTheCatalogueKnows) {
  ResolvedMod local;
  local.name = "Local";
  local.description = "local text";
  local.version = "1.0";
  local.authors = {{"Me", std::map<std::string, std::string>{{"email", "me@example.org"}}}};
  local.loader = ModFileLoader::Unknown;
  local.version_id = "old";

  RemoteCacheEntry entry;
  entry.platform = ContentPlatform::Curseforge;
  entry.project_id = "238222";
  // Empty name and description must not replace the local ones, while the icon and authors do, the
  // authors losing their contact maps.
  entry.name = "";
  entry.description = "";
  entry.icon_url = "https://media.example/logo.png";
  entry.authors = {"A", "B"};
  entry.loaders = {"neoforge"};

  ResolvedMod mod = local;
  apply_remote_entry(mod, entry);
  EXPECT_EQ(mod.name, "Local");
  EXPECT_EQ(mod.description, "local text");
  EXPECT_EQ(mod.version, "1.0");
  EXPECT_EQ(mod.icon, "https://media.example/logo.png");
  EXPECT_EQ(mod.authors,
            (std::vector<ResolvedAuthorInfo>{{"A", std::nullopt}, {"B", std::nullopt}}));
  EXPECT_EQ(mod.loader, ModFileLoader::Forge);
  EXPECT_EQ(mod.source, ContentPlatform::Curseforge);
  EXPECT_EQ(mod.source_id, "238222");
  // The version id is copied even when absent, so the local "old" is cleared.
  EXPECT_EQ(mod.version_id, std::nullopt);

  struct Case {
    std::vector<std::string> loaders;
    ModFileLoader before;
    ModFileLoader after;
  } cases[] = {
      {{"forge", "fabric", "quilt"}, ModFileLoader::Unknown, ModFileLoader::Quilt},
      {{"forge", "fabric"}, ModFileLoader::Unknown, ModFileLoader::Fabric},
      {{"forge"}, ModFileLoader::Unknown, ModFileLoader::Forge},
      {{"Fabric", "liteloader"}, ModFileLoader::Unknown, ModFileLoader::Unknown},
      {{"fabric"}, ModFileLoader::Liteloader, ModFileLoader::Liteloader},
  };
  // Each case checks loader precedence, that "Fabric" fails the case-sensitive match and that an
  // already known loader is kept. The source stays Modrinth, the entry's default platform.
  for (const auto& c : cases) {
    ResolvedMod m;
    m.loader = c.before;
    RemoteCacheEntry e;
    e.loaders = c.loaders;
    e.name = "Remote";
    e.version_id = "v1";
    e.version_number = "2.0";
    apply_remote_entry(m, e);
    EXPECT_EQ(m.loader, c.after) << c.loaders.front();
    EXPECT_EQ(m.name, "Remote");
    EXPECT_EQ(m.version, "2.0");
    EXPECT_EQ(m.version_id, "v1");
    EXPECT_EQ(m.source, ContentPlatform::Modrinth);
  }
}

}  // namespace
}  // namespace brask::content
