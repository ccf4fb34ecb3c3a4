// Resource packs and datapacks: folders and zip archives with pack.mcmeta, read into records;
// everything else left out.
#include "content/packs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/jar_builder.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
using testing::JarBuilder;

// Members are written out of alphabetical order so the tests can see the sorted metadata.
constexpr const char* kMeta = R"({"pack":{"pack_format":15,"description":"Fine"}})";

// The metadata text is written byte for byte; without `icon` the pack has no pack.png.
void folder_pack(const fs::path& folder, const std::string& meta,
                 std::optional<std::string> icon = {}) {
  fs::create_directories(folder);
  testing::write_text(folder / "pack.mcmeta", meta);
  if (icon) testing::write_text(folder / "pack.png", *icon);
}

TEST(Packs, ResourcePacksFromFoldersAndArchivesInListingOrder) {
  testing::TempDir dir;
  auto packs = dir / "resourcepacks";
  // A folder not made yet holds no packs; one in a folder that is not there fails.
  EXPECT_EQ(*list_resourcepacks(packs), Json::array());
  EXPECT_EQ(list_resourcepacks(dir / "gone" / "resourcepacks").error(),
            Json({{"kind", "Io"}, {"message", "No such file or directory (os error 2)"}}));
  fs::create_directories(packs);
  folder_pack(packs / "Plain", kMeta);
  // Packing tools leave NULs and line breaks behind the metadata of a zipped pack.
  JarBuilder()
      .add("pack.mcmeta", std::string(kMeta) + "\r\n" + std::string(3, '\0'))
      .add("pack.png", "\xFF\xD8\xFFjpeg")
      .write(packs / "Zipped.zip");
  // Neither a folder nor an archive: opening it fails as Zip and it is left out.
  testing::write_text(packs / "readme.txt", "no pack");
  // Folder metadata is not trimmed, so this one fails to parse and is left out.
  folder_pack(packs / "Trailing NUL in a folder", std::string(kMeta) + std::string(1, '\0'));
  // The mark is dropped for resource packs; the icon "png" encodes as cG5n.
  folder_pack(packs / "With mark", "\xEF\xBB\xBF" + std::string(kMeta), "png");
  // Metadata may be any JSON value, here a number.
  folder_pack(packs / "Number", "15");
  // An archive without pack.mcmeta is refused as Zip.
  JarBuilder().add("other.txt", "x").write(packs / "no-meta.zip");
  fs::create_directories(packs / "Empty folder");

  auto listed = list_resourcepacks(packs);
  ASSERT_TRUE(listed);
  std::map<std::string, Json> by_name;
  for (const auto& pack : *listed) {
    // Every resource pack record has metadata, icon, name and path.
    ASSERT_EQ(pack.size(), 4u);
    EXPECT_EQ(pack.begin().key(), "metadata");
    by_name[pack["name"].get<std::string>()] = pack;
  }
  // Of the eight entries only Plain, Zipped.zip, With mark and Number are packs.
  ASSERT_EQ(by_name.size(), 4u) << listed->dump();
  // Members of the metadata come sorted, as every generic value from outside files.
  const Json meta = Json::parse(R"({"pack":{"description":"Fine","pack_format":15}})");
  EXPECT_EQ(by_name["Plain"]["metadata"], meta);
  EXPECT_EQ(by_name["Plain"]["icon"], nullptr);
  EXPECT_EQ(by_name["Plain"]["path"], (packs / "Plain").string());
  // The trailing CR, LF and three NULs are trimmed, so it parses like Plain.
  EXPECT_EQ(by_name["Zipped.zip"]["metadata"], meta);
  // The bytes of whatever picture it is, as PNG, without padding.
  EXPECT_EQ(by_name["Zipped.zip"]["icon"], "data:image/png;base64,/9j/anBlZw");
  EXPECT_EQ(by_name["With mark"]["metadata"], meta);
  EXPECT_EQ(by_name["With mark"]["icon"], "data:image/png;base64,cG5n");
  EXPECT_EQ(by_name["Number"]["metadata"], 15);

  // The listing order is the file system's.
  std::vector<std::string> order, expected;
  for (const auto& pack : *listed) order.push_back(pack["name"]);
  // The expected order is taken from the same iteration, filtered to the listed names, since the
  // file system fixes it.
  for (const auto& entry : fs::directory_iterator(packs)) {
    auto name = entry.path().filename().string();
    if (by_name.contains(name)) expected.push_back(name);
  }
  EXPECT_EQ(order, expected);
}

TEST(Packs, DatapackMetadataIsParsedExactlyAsItStands) {
  testing::TempDir dir;
  auto packs = dir / "datapacks";
  fs::create_directories(packs);
  // The icon bytes "icon" encode as aWNvbg.
  JarBuilder().add("pack.mcmeta", kMeta).add("pack.png", "icon").write(packs / "zipped.zip");
  // Datapack metadata is not trimmed: this fails with JSONParse.
  JarBuilder().add("pack.mcmeta", std::string(kMeta) + '\0').write(packs / "nul.zip");
  // The mark is kept for datapacks, failing the parse; as a resource pack the same folder parses.
  folder_pack(packs / "marked", "\xEF\xBB\xBF" + std::string(kMeta));
  folder_pack(packs / "folder", kMeta);
  // The lone 0xFF byte fails the UTF-8 check with Io.
  folder_pack(packs / "not utf-8", "{\"pack\":\"\xFF\"}");

  auto listed = list_datapacks(packs);
  ASSERT_TRUE(listed);
  std::map<std::string, Json> by_name;
  for (const auto& pack : *listed) by_name[pack["name"].get<std::string>()] = pack;
  ASSERT_EQ(by_name.size(), 2u) << listed->dump();
  // Datapack records have no path key, and keep the order metadata, icon, name.
  EXPECT_EQ(by_name["zipped.zip"].dump(),
            R"({"metadata":{"pack":{"description":"Fine","pack_format":15}},)"
            R"("icon":"data:image/png;base64,aWNvbg","name":"zipped.zip"})");
  EXPECT_EQ(by_name["folder"]["icon"], nullptr);

  EXPECT_EQ(read_datapack(packs / "marked").error().kind, ContentError::Kind::JSONParse);
  EXPECT_EQ(read_datapack(packs / "nul.zip").error().kind, ContentError::Kind::JSONParse);
  EXPECT_EQ(read_datapack(packs / "not utf-8").error().kind, ContentError::Kind::Io);
  EXPECT_EQ(read_resourcepack(packs / "marked")->metadata, SortedJson::parse(kMeta));
}

TEST(Packs, AMetadataEntryBeyondItsCapIsNoPack) {
  testing::TempDir dir;
  // 2 << 20 is 2,097,152 characters, beyond the 1 MiB metadata cap, so the entry cannot be read
  // and the archive is refused as Zip.
  std::string big = R"({"pack":{"description":")" + std::string(2 << 20, 'a') + "\"}}";
  JarBuilder().add("pack.mcmeta", big).write(dir / "big.zip");
  EXPECT_EQ(read_resourcepack(dir / "big.zip").error().kind, ContentError::Kind::Zip);
  // A picture beyond its cap only loses the icon.
  JarBuilder()
      .add("pack.mcmeta", kMeta)
      .add("pack.png", std::string(9 << 20, 'p'))
      .write(dir / "big-icon.zip");
  auto pack = read_resourcepack(dir / "big-icon.zip");
  ASSERT_TRUE(pack);
  EXPECT_FALSE(pack->icon);
}

TEST(Packs, APathThatIsNoTextFailsTheResourcePackListing) {
  testing::TempDir dir;
  // The folder name ends in a 0xFF byte, which is no UTF-8 text.
  folder_pack(dir / "resourcepacks" / "bad\xFF", kMeta);
  EXPECT_EQ(list_resourcepacks(dir / "resourcepacks").error(),
            Json("path contains invalid UTF-8 characters"));
  auto datapacks = list_datapacks(dir / "resourcepacks");
  ASSERT_TRUE(datapacks);
  // The 0xFF byte became U+FFFD, encoded EF BF BD.
  EXPECT_EQ((*datapacks)[0]["name"], "bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace brask::content
