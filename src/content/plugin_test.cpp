// The content commands through the plugin: their arguments, the checks on names from the
// interface, and what each answers.
#include "content/plugin.hpp"

#include <gtest/gtest.h>

#include "content/mod_caches.hpp"
#include "folder/data_location.hpp"
#include "http/endpoints.hpp"
#include "support/fake_catalogue.hpp"
#include "support/jar_builder.hpp"
#include "support/plugin_calls.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/world_builder.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;

// Registers the content plugin on a fresh App with a data location inside a temporary folder, and
// makes an empty instance A.
class ContentPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plugin's set-up hook manages its own state and the map cache; the data location is added
    // after it.
    testing::register_granted(app_, make_content_plugin());
    folder::DataLocation location;
    // Root, instances and cache all lie in the temporary folder, so favorites.json and the mods
    // cache are written there.
    location.root = dir_.path();
    location.instances = instances_;
    location.cache = dir_ / "cache";
    app_.manage(std::make_shared<folder::DataLocation>(location));
    fs::create_directories(instances_ / "A");
  }

  // Members are built in declaration order: instances_ needs dir_, harness_ needs app_, calls_
  // needs harness_.
  testing::TempDir dir_;
  fs::path instances_ = dir_ / "instances";
  shell::App app_;
  testing::CommandHarness harness_{app_};
  testing::PluginCalls calls_{harness_, "content"};
};

// Names from the interface that are empty, go up with "..", or hold a separator are each refused.
TEST_F(ContentPlugin, NamesThatAreNotOnePlainComponentReachNothing) {
  // A world and a screenshot sit at the data root, above the instances folder, where a name
  // escaping through ".." would land.
  testing::world::make_world(dir_ / "saves" / "W", {});
  testing::write_text(dir_ / "screenshots" / "a.png", "x");
  struct Case {
    const char* command;
    Json args;
  };
  // Each case puts one bad name among otherwise valid arguments; "a\\b" holds a backslash.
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
    // A refusal is an Io record whose message starts with "Invalid ".
    EXPECT_TRUE(refused["message"].get<std::string>().starts_with("Invalid ")) << refused;
  }
  // Neither refused delete removed anything.
  EXPECT_TRUE(fs::exists(dir_ / "saves" / "W" / "level.dat"));
  EXPECT_TRUE(fs::exists(instances_ / "A"));
}

TEST_F(ContentPlugin, ArgumentsAreReadBeforeAnyWork) {
  // The platform is matched case-sensitively, so "Modrinth" fails while the arguments are read.
  EXPECT_EQ(calls_.error("cmd_check_mod_installed",
                         {{"instanceId", "A"}, {"platform", "Modrinth"}, {"projectId", "P"}}),
            "invalid args `platform` for command `cmd_check_mod_installed`: unknown variant "
            "`Modrinth`, expected `modrinth` or `curseforge`");
  EXPECT_EQ(calls_.error("cmd_add_favorite", {{"platform", "modrinth"}, {"projectId", "P"}}),
            "invalid args `contentType` for command `cmd_add_favorite`: command "
            "cmd_add_favorite missing required key contentType");
  // The add failed on its arguments, so no favourites file was written.
  EXPECT_FALSE(fs::exists(dir_ / "favorites.json"));
}

TEST_F(ContentPlugin, WhatEachCommandAnswers) {
  auto instance = instances_ / "A";
  Json world = {{"instanceId", "A"}, {"folderName", "New World"}};
  // The path of a world that does not exist is answered all the same.
  EXPECT_EQ(calls_.value("cmd_get_save_path", world), (instance / "saves" / "New World").string());
  // Instance A has no saves folder yet, so it lists an empty object.
  EXPECT_EQ(calls_.value("cmd_get_all_levels", {{"instanceId", "A"}}), Json::object());
  // Deleting a world that is not there fails with Io.
  EXPECT_EQ(calls_.error("cmd_delete_save", world)["kind"], "Io");

  testing::world::make_world(instance / "saves" / "New World", {});
  testing::write_text(instance / "saves" / "New World" / "icon.png", "png");
  // A world made from an empty spec has SpawnX 0 in its Data.
  EXPECT_EQ(
      calls_.value("cmd_get_all_levels", {{"instanceId", "A"}})["New World"]["Data"]["SpawnX"], 0);
  EXPECT_EQ(calls_.value("cmd_get_save_icon", world), "data:image/png;base64,cG5n");
  // A fresh world has no datapacks folder and lists empty.
  EXPECT_EQ(calls_.value("cmd_get_all_datapacks",
                         {{"instanceId", "A"}, {"worldFolderName", "New World"}}),
            Json::array());
  EXPECT_EQ(calls_.value("cmd_delete_save", world), nullptr);
  EXPECT_FALSE(fs::exists(instance / "saves" / "New World"));

  // An instance without a mods folder has no mods, and no project is installed in it.
  EXPECT_EQ(calls_.value("cmd_parse_mods", {{"instanceId", "A"}}), Json::array());
  // Compared as text so the key order, installed before mods, is checked too.
  EXPECT_EQ(calls_
                .value("cmd_check_mod_installed",
                       {{"instanceId", "A"}, {"platform", "curseforge"}, {"projectId", "1"}})
                .dump(),
            R"({"installed":false,"mods":[]})");
  // A path outside the instance's mods folder is not removed, and the answer counts it as 1 of 1.
  EXPECT_EQ(
      calls_.error("cmd_remove_mod_files", {{"instanceId", "A"}, {"files", {"/etc/hostname"}}}),
      Json::parse(R"({"kind":"Io","message":"1 of 1 files were not removed: /etc/hostname"})"));
  EXPECT_EQ(calls_.value("cmd_remove_mod_files", {{"instanceId", "A"}, {"files", Json::array()}}),
            nullptr);

  // The arguments use camelCase keys; the listing writes them in snake_case.
  Json favorite = {{"platform", "modrinth"}, {"contentType", "mod"}, {"projectId", "P"}};
  EXPECT_EQ(calls_.value("cmd_list_favorites"), Json::array());
  EXPECT_EQ(calls_.value("cmd_is_favorited", favorite), false);
  EXPECT_EQ(calls_.value("cmd_add_favorite", favorite), nullptr);
  EXPECT_EQ(calls_.value("cmd_is_favorited", favorite), true);
  EXPECT_EQ(calls_.value("cmd_list_favorites").dump(),
            R"([{"platform":"modrinth","content_type":"mod","project_id":"P"}])");
  EXPECT_EQ(calls_.value("cmd_remove_favorite", favorite), nullptr);
  // After the removal the file at the data root holds an empty array.
  EXPECT_EQ(testing::read_text(dir_ / "favorites.json"), "[]");
}

// An instance never played has no saves, resourcepacks or screenshots folder (nor a world its
// datapacks folder): each lists empty. An instance or a world that is not there still fails, as
// does a folder that is a broken link.
TEST_F(ContentPlugin, AFolderNotMadeYetListsEmptyAndAMissingInstanceFails) {
  // Instance B gets a world W so the datapacks case has one that exists.
  testing::world::make_world(instances_ / "B" / "saves" / "W", {});
  struct Case {
    const char* command;
    Json there;
    Json empty;
    Json missing;
  };
  // Each command lists empty for the existing target and fails with not_there for the missing one.
  const Case cases[] = {
      {"cmd_get_all_levels", {{"instanceId", "A"}}, Json::object(), {{"instanceId", "Gone"}}},
      {"cmd_get_all_resourcepacks", {{"instanceId", "A"}}, Json::array(), {{"instanceId", "Gone"}}},
      {"cmd_list_screenshots", {{"instanceId", "A"}}, Json::array(), {{"instanceId", "Gone"}}},
      {"cmd_get_all_datapacks",
       {{"instanceId", "B"}, {"worldFolderName", "W"}},
       Json::array(),
       {{"instanceId", "B"}, {"worldFolderName", "Gone"}}},
  };
  const Json not_there = {{"kind", "Io"}, {"message", "No such file or directory (os error 2)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(calls_.value(c.command, c.there), c.empty) << c.command;
    EXPECT_EQ(calls_.error(c.command, c.missing), not_there) << c.command;
  }
  // Listing created neither the missing instance nor A's screenshots folder.
  EXPECT_FALSE(fs::exists(instances_ / "Gone"));
  EXPECT_FALSE(fs::exists(instances_ / "A" / "screenshots"));

  // A link to nothing fails like a missing folder instead of listing empty.
  fs::create_symlink(dir_ / "nowhere", instances_ / "A" / "screenshots");
  EXPECT_EQ(calls_.error("cmd_list_screenshots", {{"instanceId", "A"}}), not_there);
}

// The check as the interface calls it: the catalogues from the settings, asked only when the
// cached entry of the matched file is a day old.
TEST_F(ContentPlugin, TheInstalledCheckAsksTheCatalogueOnlyWithoutAFreshEntry) {
  // Proxy variables are removed so requests reach the fake catalogue directly.
  testing::ScopedEnv env(testing::ScopedEnv::without_proxies());
  testing::FakeCatalogue catalogue;
  catalogue.use_in_process(dir_ / "endpoints");
  fs::create_directories(instances_ / "A" / "mods");
  auto jar = testing::JarBuilder()
                 .add("fabric.mod.json", R"({"schemaVersion":1,"id":"a","version":"1.0"})")
                 .write(instances_ / "A" / "mods" / "a.jar");
  // The SHA-512 digest of the jar as written keys both caches and the fake catalogue.
  auto digest = *hash_file_sha512(jar);
  // The catalogue knows the file as project P1, named "Looked up".
  catalogue.add_modrinth_file(
      digest, {"P1", "V2", "Looked up", "", "", "T", {"alice"}, "2.0", {"fabric"}, {}, ""});
  auto cache_dir = dir_ / "cache" / "mods";
  fs::create_directories(cache_dir);
  // The identity cache already ties the digest to P1.
  save_identity_cache(cache_dir, {{digest, "P1"}}, {});
  Json args = {{"instanceId", "A"}, {"platform", "modrinth"}, {"projectId", "P1"}};
  // Zero seconds gives a fresh entry; 86,400 seconds is one day, so the entry counts as stale.
  for (std::uint64_t age : {0, 86'400}) {
    RemoteCacheEntry cached;
    cached.project_id = "P1";
    cached.name = "Cached";
    // Each pass starts from a single cached entry of the given age.
    fs::remove(cache_dir / kModrinthCacheFile);
    save_remote_cache(cache_dir, kModrinthCacheFile, {{digest, {unix_time_now() - age, cached}}});
    Json info = calls_.value("cmd_check_mod_installed", args);
    EXPECT_EQ(info["installed"], true);
    ASSERT_EQ(info["mods"].size(), 1u);
    // A fresh entry answers with its cached name and no request; a day-old one is replaced by the
    // catalogue's answer.
    EXPECT_EQ(info["mods"][0]["name"], age == 0 ? "Cached" : "Looked up");
    EXPECT_EQ(catalogue.requests().empty(), age == 0) << age;
  }
  // Points the endpoints at a file that is not there, so later tests do not reach this fake
  // catalogue.
  http::set_endpoints_file(dir_ / "none.json");
}

}  // namespace
}  // namespace brask::content
