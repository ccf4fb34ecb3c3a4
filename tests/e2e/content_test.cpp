// The content commands through --headless in a fresh HOME: an instance's worlds, packs,
// screenshots and mods, and the favourites file. Calls of one run may overlap, so steps that
// depend on each other are runs of their own.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher_run.hpp"
#include "support/jar_builder.hpp"
#include "support/world_builder.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
namespace nbt = testing::nbt;
using testing::call_line;
using testing::run_launcher;

// Builds the full command name from the content plugin prefix.
std::string content_command(std::string_view name) { return "plugin:content|" + std::string(name); }

// Each test gets its own temporary HOME with an empty instance folder "alpha"; alpha_ is the
// argument object that names it.
class HeadlessContent : public ::testing::Test {
 protected:
  HeadlessContent() { fs::create_directories(instance_); }

  testing::TempDir dir_;
  fs::path root_ = dir_ / "home" / ".brask";
  fs::path instance_ = root_ / "instances" / "alpha";
  Json alpha_ = {{"instanceId", "alpha"}};
};

TEST_F(HeadlessContent, WorldsScreenshotsAndPacksOfAnInstance) {
  // The level data holds int, long and byte arrays so the answer shows how each array type is
  // encoded.
  auto root = nbt::compound(
      {{"Data", nbt::compound({{"LevelName", nbt::text("Alpha world")},
                               {"GameType", nbt::i32(0)},
                               {"spawn", testing::world::spawn_at(nbt::ints({16, 70, -3}))},
                               {"Seeds", nbt::longs({1})},
                               {"Flags", nbt::bytes({255})}})}});
  // level.dat is a gzipped NBT document.
  testing::write_text(instance_ / "saves" / "World 1" / "level.dat",
                      testing::world::gzip(nbt::document(root)));
  // A save folder without level.dat does not appear in the answer, which has only the "World 1"
  // key.
  fs::create_directories(instance_ / "saves" / "Empty");

  auto shots = instance_ / "screenshots";
  // Screenshots are kept by extension regardless of case: a.PNG and d.webp stay. b.txt, e.png.bak
  // and the folder named c.png are left out.
  for (auto name : {"a.PNG", "b.txt", "d.webp", "e.png.bak"})
    testing::write_text(shots / name, "x");
  fs::create_directories(shots / "c.png");

  auto packs = instance_ / "resourcepacks";
  fs::create_directories(packs);
  // The JSON is followed by a newline and NUL bytes, and the metadata is still parsed. notes.txt
  // is not listed as a pack.
  testing::JarBuilder()
      .add("pack.mcmeta",
           std::string(R"({"pack":{"pack_format":15}})") + "\n" + std::string(4, '\0'))
      .write(packs / "Zipped.zip");
  testing::write_text(packs / "notes.txt", "not a pack");

  auto run =
      run_launcher(dir_, call_line(1, content_command("cmd_get_all_levels"), alpha_) +
                             call_line(2, content_command("cmd_list_screenshots"), alpha_) +
                             call_line(3, content_command("cmd_get_all_resourcepacks"), alpha_));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  // Arrays come back as big-endian bytes under marker keys. For example, -3 becomes
  // 255,255,255,253 and the long 1 becomes seven zeros then 1.
  EXPECT_EQ(run.value(1).dump(),
            R"({"World 1":{"Data":{"LevelName":"Alpha world","GameType":0,)"
            R"("spawn":{"pos":{"__brask_int_array":[0,0,0,16,0,0,0,70,255,255,255,253]}},)"
            R"("Seeds":{"__brask_long_array":[0,0,0,0,0,0,0,1]},)"
            R"("Flags":{"__brask_byte_array":[255]}}}})");
  EXPECT_EQ(run.value(2), Json({(shots / "a.PNG").string(), (shots / "d.webp").string()}));
  EXPECT_EQ(run.value(3).dump(),
            R"([{"metadata":{"pack":{"pack_format":15}},"icon":null,"name":"Zipped.zip",)"
            R"("path":")" +
                (packs / "Zipped.zip").string() + R"("}])");
}

// folderName ".." names the instance folder itself. link.jar is a symlink whose target lies
// outside the instance.
TEST_F(HeadlessContent, SavesAndModFilesOutsideTheInstanceAreNeverRemoved) {
  testing::write_text(instance_ / "saves" / "World" / "level.dat", "x");
  testing::write_text(instance_ / "keep.txt", "instance");
  testing::write_text(dir_ / "outside.jar", "outside");
  testing::write_text(instance_ / "mods" / "inside.jar", "inside");
  fs::create_symlink(dir_ / "outside.jar", instance_ / "mods" / "link.jar");

  auto run = run_launcher(dir_, call_line(1, content_command("cmd_delete_save"),
                                          {{"instanceId", "alpha"}, {"folderName", ".."}}) +
                                    call_line(2, content_command("cmd_remove_mod_files"),
                                              {{"instanceId", "alpha"},
                                               {"files",
                                                {(instance_ / "mods" / "link.jar").string(),
                                                 (instance_ / "mods" / "inside.jar").string()}}}));
  // The ".." delete is refused as an Io error; the save and the instance's other files are still
  // there.
  Json refused = run.error(1);
  EXPECT_EQ(refused["kind"], "Io");
  EXPECT_TRUE(fs::exists(instance_ / "saves" / "World" / "level.dat"));
  EXPECT_TRUE(fs::exists(instance_ / "keep.txt"));

  // The file it refused is named, so the page can tell; the other one is removed all the same.
  Json partly = run.error(2);
  EXPECT_EQ(partly["kind"], "Io");
  EXPECT_EQ(partly["message"],
            "1 of 2 files were not removed: " + (instance_ / "mods" / "link.jar").string());
  EXPECT_EQ(testing::read_text(dir_ / "outside.jar"), "outside");
  // The link and its target both survive. The log names the resolved target, not the link.
  EXPECT_TRUE(fs::is_symlink(instance_ / "mods" / "link.jar"));
  EXPECT_FALSE(fs::exists(instance_ / "mods" / "inside.jar"));
  // The warning must appear exactly once for the refused link.
  EXPECT_EQ(run.log_count("[content::mods::remote][WARN] Refusing to remove file outside "
                          "instance root: " +
                          (dir_ / "outside.jar").string()),
            1u);
}

// Removing from a HOME without favourites still writes an empty list. Adding twice stores one
// entry, and the stored keys are snake_case.
TEST_F(HeadlessContent, FavouritesAreStoredOnceAndRemovedToAnEmptyList) {
  Json favorite = {{"platform", "modrinth"}, {"contentType", "mod"}, {"projectId", "AANobbMI"}};
  auto removed = run_launcher(dir_, call_line(1, content_command("cmd_remove_favorite"), favorite));
  EXPECT_EQ(removed.value(1), nullptr);
  EXPECT_EQ(testing::read_text(root_ / "favorites.json"), "[]");

  auto added = run_launcher(dir_, call_line(1, content_command("cmd_add_favorite"), favorite) +
                                      call_line(2, content_command("cmd_add_favorite"), favorite));
  EXPECT_EQ(added.value(1), nullptr);
  EXPECT_EQ(added.value(2), nullptr);
  auto listed = run_launcher(dir_, call_line(1, content_command("cmd_list_favorites")) +
                                       call_line(2, content_command("cmd_is_favorited"), favorite));
  EXPECT_EQ(listed.value(1).dump(),
            R"([{"platform":"modrinth","content_type":"mod","project_id":"AANobbMI"}])");
  EXPECT_EQ(listed.value(2), true);
}

}  // namespace
}  // namespace brask
