// Favourite catalogue projects in favorites.json: read, added once, removed, written whole.
#include "content/favorites.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
using testing::inode;

// Each test gets its own temporary folder, with the favourites file inside it not yet created.
class Favorites : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  fs::path file_ = favorites_file_path(dir_.path());
};

TEST_F(Favorites, AddingTwiceKeepsOneEntryAndLeavesTheFileAlone) {
  const Favorite a{"modrinth", "mod", "AANobbMI"};
  ASSERT_TRUE(add_favorite(file_, a));
  // The inode shows whether the file was replaced: an unchanged inode after the second add means
  // no write happened.
  auto first = inode(file_);
  ASSERT_TRUE(add_favorite(file_, a));
  EXPECT_EQ(inode(file_), first);
  // Texts are compared byte for byte.
  ASSERT_TRUE(add_favorite(file_, {"Modrinth", "mod", "AANobbMI"}));
  ASSERT_TRUE(add_favorite(file_, {"curseforge", "resourcepack", "238222"}));
  // The file keeps the order of adding and the field order platform, content_type, project_id,
  // with no final line break.
  EXPECT_EQ(testing::read_text(file_),
            "[\n"
            "  {\n"
            "    \"platform\": \"modrinth\",\n"
            "    \"content_type\": \"mod\",\n"
            "    \"project_id\": \"AANobbMI\"\n"
            "  },\n"
            "  {\n"
            "    \"platform\": \"Modrinth\",\n"
            "    \"content_type\": \"mod\",\n"
            "    \"project_id\": \"AANobbMI\"\n"
            "  },\n"
            "  {\n"
            "    \"platform\": \"curseforge\",\n"
            "    \"content_type\": \"resourcepack\",\n"
            "    \"project_id\": \"238222\"\n"
            "  }\n"
            "]");
  EXPECT_EQ(*is_favorited(file_, a), true);
  EXPECT_EQ(*is_favorited(file_, {"modrinth", "mod", "aanobbmi"}), false);
  EXPECT_EQ(read_favorites(file_)->size(), 3u);
}

TEST_F(Favorites, RemovingDropsEveryEqualEntryAndAlwaysWrites) {
  EXPECT_EQ(*is_favorited(file_, {"a", "b", "c"}), false);
  EXPECT_TRUE(read_favorites(file_)->empty());
  ASSERT_TRUE(remove_favorite(file_, {"a", "b", "c"}));
  // Removing from a missing file still writes an empty array.
  EXPECT_EQ(testing::read_text(file_), "[]");

  // Written by hand: members in any order, others ignored, the same favourite twice.
  testing::write_text(file_, R"([{"project_id":"c","content_type":"b","platform":"a","x":1},
    {"platform":"z","content_type":"b","project_id":"c"},
    {"platform":"a","content_type":"b","project_id":"c"}])");
  // Only the exact duplicates go; the extra "x" member was ignored on read and is dropped when the
  // list is rewritten.
  ASSERT_TRUE(remove_favorite(file_, {"a", "b", "c"}));
  EXPECT_EQ(*read_favorites(file_), (std::vector<Favorite>{{"z", "b", "c"}}));
}

TEST_F(Favorites, AFileThatIsNoListOfFavouritesFailsEveryCommandAndIsKept) {
  // The entry lacks content_type, so parsing fails at column 34.
  const std::string broken = R"([{"platform":"a","project_id":"c"}])";
  testing::write_text(file_, broken);
  auto read = read_favorites(file_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_record(),
            Json::parse(R"({"kind":"JSONParse",)"
                        R"("message":"missing field `content_type` at line 1 column 34"})"));
  EXPECT_EQ(add_favorite(file_, {"a", "b", "c"}).error().kind, ContentError::Kind::JSONParse);
  EXPECT_EQ(remove_favorite(file_, {"a", "b", "c"}).error().kind, ContentError::Kind::JSONParse);
  EXPECT_EQ(is_favorited(file_, {"a", "b", "c"}).error().kind, ContentError::Kind::JSONParse);
  // Neither failing change wrote, so the broken text is untouched.
  EXPECT_EQ(testing::read_text(file_), broken);

  fs::remove(file_);
  // A directory in the file's place makes reading fail with Io instead of JSONParse.
  fs::create_directory(file_);
  EXPECT_EQ(read_favorites(file_).error().kind, ContentError::Kind::Io);
}

TEST_F(Favorites, AFailedWriteIsAnsweredAndLogged) {
  testing::LogCapture log;
  // A parent folder that does not exist makes the write fail.
  auto inside = dir_ / "gone" / "favorites.json";
  auto added = add_favorite(inside, {"a", "b", "c"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, ContentError::Kind::Io);
  // The warning is logged once, under the favourites target, with the error's display text.
  EXPECT_EQ(log.count(log::Level::Warn, "content::favorites",
                      "Failed to write favorites: " + added.error().display()),
            1u);
}

TEST_F(Favorites, ChangesAtOnceKeepEachOther) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight threads add distinct favourites at once; without the store locking, a later write
    // could drop an earlier entry.
    threads.emplace_back([this, i] { (void)add_favorite(file_, {"p", "t", std::to_string(i)}); });
  }
  // Clearing the vector joins the jthreads before the file is read.
  threads.clear();
  EXPECT_EQ(read_favorites(file_)->size(), 8u);
}

}  // namespace
}  // namespace brask::content
