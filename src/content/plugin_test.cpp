// The content commands through the plugin: their arguments, the checks on names from the
// interface, and what each answers.
#include "content/plugin.hpp"

#include <gtest/gtest.h>

#include "folder/data_location.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;

class ContentPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.register_plugin(make_content_plugin());
    std::set<std::string> granted;
    for (const auto& command : content_commands()) granted.insert(key(command.name));
    app_.set_capabilities(granted);
    app_.build();
    folder::DataLocation location;
    location.root = dir_.path();
    location.instances = instances_;
    location.cache = dir_ / "cache";
    app_.manage(std::make_shared<folder::DataLocation>(location));
    fs::create_directories(instances_ / "A");
  }

  static std::string key(const std::string& command) { return "plugin:content|" + command; }
  testing::TempDir dir_;
  fs::path instances_ = dir_ / "instances";
  shell::App app_;
  testing::CommandHarness harness_{app_};
  testing::PluginCalls calls_{harness_, "content"};
};

TEST_F(ContentPlugin, NamesThatAreNotOnePlainComponentReachNothing) {
  testing::world::make_world(dir_ / "saves" / "W", {});
  testing::write_text(dir_ / "screenshots" / "a.png", "x");
  struct Case {
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"cmd_get_all_levels", {{"instanceId", ".."}}},
      {"cmd_get_all_resourcepacks", {{"instanceId", ""}}},
      {"cmd_list_screenshots", {{"instanceId", ".."}}},
      {"cmd_parse_mods", {{"instanceId", "A/.."}}},
      {"cmd_check_mod_installed",
       {{"instanceId", ".."}, {"platform", "modrinth"}, {"projectId", "P"}}},
      {"cmd_remove_mod_files", {{"instanceId", ".."}, {"files", Json::array()}}},
      {"cmd_get_all_datapacks", {{"instanceId", "A"}, {"worldFolderName", "../.."}}},
      {"cmd_get_save_icon", {{"instanceId", "A"}, {"folderName", ".."}}},
      {"cmd_get_save_path", {{"instanceId", "A"}, {"folderName", "a\\b"}}},
      {"cmd_delete_save", {{"instanceId", "A"}, {"folderName", ".."}}},
      {"cmd_delete_save", {{"instanceId", "../.."}, {"folderName", "W"}}},
  };
  for (const auto& c : cases) {
    Json refused = calls_.error(c.command, c.args);
    EXPECT_EQ(refused["kind"], "Io") << c.command << " " << c.args;
    EXPECT_TRUE(refused["message"].get<std::string>().starts_with("Invalid ")) << refused;
  }
  EXPECT_TRUE(fs::exists(dir_ / "saves" / "W" / "level.dat"));
  EXPECT_TRUE(fs::exists(instances_ / "A"));
}

TEST_F(ContentPlugin, ArgumentsAreReadBeforeAnyWork) {
  EXPECT_EQ(calls_.error("cmd_check_mod_installed",
                         {{"instanceId", "A"}, {"platform", "Modrinth"}, {"projectId", "P"}}),
            "invalid args `platform` for command `cmd_check_mod_installed`: unknown variant "
            "`Modrinth`, expected `modrinth` or `curseforge`");
  EXPECT_EQ(calls_.error("cmd_add_favorite", {{"platform", "modrinth"}, {"projectId", "P"}}),
            "invalid args `contentType` for command `cmd_add_favorite`: command "
            "cmd_add_favorite missing required key contentType");
  EXPECT_FALSE(fs::exists(dir_ / "favorites.json"));
}

TEST_F(ContentPlugin, WhatEachCommandAnswers) {
  auto instance = instances_ / "A";
  Json world = {{"instanceId", "A"}, {"folderName", "New World"}};
  // The path of a world that does not exist is answered all the same.
  EXPECT_EQ(calls_.value("cmd_get_save_path", world), (instance / "saves" / "New World").string());
  EXPECT_EQ(calls_.error("cmd_get_all_levels", {{"instanceId", "A"}})["kind"], "Io");
  EXPECT_EQ(calls_.error("cmd_delete_save", world)["kind"], "Io");

  testing::world::make_world(instance / "saves" / "New World", {});
  testing::write_text(instance / "saves" / "New World" / "icon.png", "png");
  EXPECT_EQ(
      calls_.value("cmd_get_all_levels", {{"instanceId", "A"}})["New World"]["Data"]["SpawnX"], 0);
  EXPECT_EQ(calls_.value("cmd_get_save_icon", world), "data:image/png;base64,cG5n");
  EXPECT_EQ(calls_.error("cmd_get_all_datapacks",
                         {{"instanceId", "A"}, {"worldFolderName", "New World"}})["kind"],
            "Io");
  EXPECT_EQ(calls_.value("cmd_delete_save", world), nullptr);
  EXPECT_FALSE(fs::exists(instance / "saves" / "New World"));

  // An instance without a mods folder has no mods, and no project is installed in it.
  EXPECT_EQ(calls_.value("cmd_parse_mods", {{"instanceId", "A"}}), Json::array());
  EXPECT_EQ(calls_
                .value("cmd_check_mod_installed",
                       {{"instanceId", "A"}, {"platform", "curseforge"}, {"projectId", "1"}})
                .dump(),
            R"({"installed":false,"mods":[]})");
  EXPECT_EQ(
      calls_.value("cmd_remove_mod_files", {{"instanceId", "A"}, {"files", {"/etc/hostname"}}}),
      nullptr);

  Json favorite = {{"platform", "modrinth"}, {"contentType", "mod"}, {"projectId", "P"}};
  EXPECT_EQ(calls_.value("cmd_list_favorites"), Json::array());
  EXPECT_EQ(calls_.value("cmd_is_favorited", favorite), false);
  EXPECT_EQ(calls_.value("cmd_add_favorite", favorite), nullptr);
  EXPECT_EQ(calls_.value("cmd_is_favorited", favorite), true);
  EXPECT_EQ(calls_.value("cmd_list_favorites").dump(),
            R"([{"platform":"modrinth","content_type":"mod","project_id":"P"}])");
  EXPECT_EQ(calls_.value("cmd_remove_favorite", favorite), nullptr);
  EXPECT_EQ(testing::read_text(dir_ / "favorites.json"), "[]");
}

}  // namespace
}  // namespace brask::content
