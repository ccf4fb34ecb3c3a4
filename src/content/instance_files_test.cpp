// Paths of an instance reached by names from the interface: save folders, icons, screenshots and
// the removal of mod files, none of which may reach outside the instance.
#include "content/instance_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "content/mod_caches.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder holding "instances/A/mods". Sibling instances such as B
// and files outside are built under dir_ so tests can check that nothing escapes A.
class InstanceFiles : public ::testing::Test {
 protected:
  InstanceFiles() { fs::create_directories(instance_ / "mods"); }

  // The declaration order matters: instances_ is built from dir_, and instance_ from instances_.
  testing::TempDir dir_;
  fs::path instances_ = dir_ / "instances";
  fs::path instance_ = instances_ / "A";
};

// Each case must fail with Io: dot names, the empty name, either slash kind, and an id like
// "A/saves" that would still land inside the instance but is not one name.
TEST_F(InstanceFiles, SaveFoldersTakeOnlyPlainNames) {
  EXPECT_EQ(*save_folder_path(instances_, "A", "New World"), instance_ / "saves" / "New World");
  for (auto [id, name] :
       std::initializer_list<std::pair<const char*, const char*>>{{"A", ".."},
                                                                  {"A", "."},
                                                                  {"A", ""},
                                                                  {"A", "x/y"},
                                                                  {"A", "x\\y"},
                                                                  {"..", "w"},
                                                                  {"", "w"},
                                                                  {"A/saves", "w"}}) {
    auto path = save_folder_path(instances_, id, name);
    // ASSERT stops at the first accepted pair, and the streamed id and name show which one it was.
    ASSERT_FALSE(path) << id << " " << name;
    EXPECT_EQ(path.error().kind, ContentError::Kind::Io);
  }
  EXPECT_EQ(save_folder_path(instances_, "A", "..").error().payload,
            "Invalid world folder name \"..\": it must be one plain folder name");
}

TEST_F(InstanceFiles, SaveIconsAreDataUrlsOfTheFileAsItIs) {
  auto save = instance_ / "saves" / "W";
  fs::create_directories(save);
  // No icon.png yet, so the read fails.
  EXPECT_EQ(read_save_icon(save).error().kind, ContentError::Kind::Io);
  testing::write_text(save / "icon.png", "");
  // An empty icon is no error. It gives the bare prefix.
  EXPECT_EQ(*read_save_icon(save), "data:image/png;base64,");
  testing::write_text(save / "icon.png", "png");
  // The three bytes of "png" fill one base64 group, so four characters come out with no padding.
  EXPECT_EQ(*read_save_icon(save), "data:image/png;base64,cG5n");
  fs::remove(save / "icon.png");
  // A folder named icon.png is no regular file, so the read fails.
  fs::create_directory(save / "icon.png");
  EXPECT_EQ(read_save_icon(save).error().kind, ContentError::Kind::Io);
}

TEST_F(InstanceFiles, DeletingASaveRemovesItsFolderAndNothingALinkLeadsTo) {
  auto saves = instance_ / "saves";
  testing::write_text(saves / "W" / "region" / "r.0.0.mca", "x");
  ASSERT_TRUE(delete_save_folder(saves / "W"));
  EXPECT_FALSE(fs::exists(saves / "W"));
  // Deleting a folder a second time fails, because it no longer exists.
  EXPECT_EQ(delete_save_folder(saves / "W").error().kind, ContentError::Kind::Io);

  testing::write_text(dir_ / "kept" / "level.dat", "x");
  fs::create_directory_symlink(dir_ / "kept", saves / "Linked");
  ASSERT_TRUE(delete_save_folder(saves / "Linked"));
  // symlink_status looks at the link itself, so this checks the link is gone while its target
  // survives below.
  EXPECT_FALSE(fs::exists(fs::symlink_status(saves / "Linked")));
  EXPECT_TRUE(fs::exists(dir_ / "kept" / "level.dat"));

  testing::write_text(saves / "file", "x");
  EXPECT_EQ(delete_save_folder(saves / "file").error().kind, ContentError::Kind::Io);
  EXPECT_TRUE(fs::exists(saves / "file"));
}

TEST_F(InstanceFiles, ScreenshotsArePictureFilesInByteOrder) {
  auto shots = instance_ / "screenshots";
  // A missing screenshots folder of an existing instance lists as empty, while one under the
  // absent instance B is an Io error.
  EXPECT_EQ(*list_screenshots(shots), std::vector<std::string>{});
  EXPECT_EQ(list_screenshots(instances_ / "B" / "screenshots").error().kind,
            ContentError::Kind::Io);
  // Left out: c.txt, e.png.bak (its extension is .bak), ".png" and "png" (no extension), "k." (an
  // empty extension) and j.jfif (an unlisted extension).
  for (auto name : {"b.PNG", "a.jpg", "c.txt", "e.png.bak", ".png", "f.Jpeg", "g.gif", "h.bmp",
                    "i.webp", "j.jfif", "png", "k."}) {
    testing::write_text(shots / name, "x");
  }
  // A folder named d.png and the dangling link m.png are not regular files. The link l.png reaches
  // a file outside, and it is listed.
  fs::create_directories(shots / "d.png");
  testing::write_text(dir_ / "outside.png", "x");
  fs::create_symlink(dir_ / "outside.png", shots / "l.png");
  fs::create_symlink(dir_ / "missing.png", shots / "m.png");

  std::vector<std::string> expected;
  for (auto name : {"a.jpg", "b.PNG", "f.Jpeg", "g.gif", "h.bmp", "i.webp", "l.png"}) {
    expected.push_back((shots / name).string());
  }
  EXPECT_EQ(*list_screenshots(shots), expected);
}

TEST_F(InstanceFiles, ModFilesAreRemovedOnlyInsideTheInstance) {
  testing::LogCapture log;
  auto mods = instance_ / "mods";
  testing::write_text(mods / "a.jar", "a");
  testing::write_text(instances_ / "B" / "mods" / "b.jar", "b");
  testing::write_text(dir_ / "outside.jar", "o");
  fs::create_symlink(dir_ / "outside.jar", mods / "link-out.jar");
  testing::write_text(mods / "real" / "inside.jar", "i");
  fs::create_symlink(mods / "real" / "inside.jar", mods / "link-in.jar");
  fs::create_directory_symlink(instances_ / "B" / "mods", mods / "other");
  fs::create_directories(mods / "folder.jar");

  // Nine paths: only a.jar and link-in.jar lie inside once resolved. The rest are refused, or, for
  // gone.jar and the folder folder.jar, fail to be removed.
  auto removed = remove_mod_files(
      instance_, {(mods / "a.jar").string(), (mods / "link-out.jar").string(),
                  (instances_ / "B" / "mods" / "b.jar").string(),
                  (mods / ".." / ".." / "B" / "mods" / "b.jar").string(),
                  (mods / "other" / "b.jar").string(), "a.jar", (mods / "link-in.jar").string(),
                  (mods / "gone.jar").string(), (mods / "folder.jar").string()});
  // What was refused or failed is answered, every other file removed all the same.
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, ContentError::Kind::Io);
  // The list names the paths as given, in input order, so the refused link-out.jar comes first.
  EXPECT_TRUE(removed.error().payload.starts_with(
      "7 of 9 files were not removed: " + (mods / "link-out.jar").string() + ", "))
      << removed.error().payload;

  EXPECT_FALSE(fs::exists(mods / "a.jar"));
  // A link is removed itself, never what it leads to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(mods / "link-in.jar")));
  EXPECT_TRUE(fs::exists(mods / "real" / "inside.jar"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(mods / "link-out.jar")));
  EXPECT_TRUE(fs::exists(dir_ / "outside.jar"));
  EXPECT_TRUE(fs::exists(instances_ / "B" / "mods" / "b.jar"));
  EXPECT_TRUE(fs::is_directory(mods / "folder.jar"));

  // All three routes to B's b.jar (directly, through "..", through the linked folder) are warned
  // about under this resolved path, hence a count of three.
  const auto b = (instances_ / "B" / "mods" / "b.jar").string();
  auto refused = [&](const std::string& path) {
    return log.count(log::Level::Warn, "content::mods::remote",
                     "Refusing to remove file outside instance root: " + path);
  };
  // The refusal of link-out.jar names where it leads, not the link.
  EXPECT_EQ(refused((dir_ / "outside.jar").string()), 1u);
  EXPECT_EQ(refused(b), 3u);
  // A relative path is refused and named as given.
  EXPECT_EQ(refused("a.jar"), 1u);
  EXPECT_EQ(log.count(log::Level::Warn, "content::mods::remote",
                      "Failed to remove file " + (mods / "gone.jar").string() +
                          ": No such file or directory (os error 2)"),
            1u);
  // Seven warnings in all: the six counted above plus one for folder.jar.
  EXPECT_EQ(log.records().size(), 7u);

  // Only when every file went is the answer plain success.
  testing::write_text(mods / "c.jar", "c");
  EXPECT_TRUE(remove_mod_files(instance_, {(mods / "c.jar").string()}));
  // An empty list removes nothing and succeeds.
  EXPECT_TRUE(remove_mod_files(instance_, {}));
}

}  // namespace
}  // namespace brask::content
