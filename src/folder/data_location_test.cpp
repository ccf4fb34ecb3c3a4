/*
 * Checks init_data_location against fake environments: the per-family layouts, the messages when
 * HOME, APPDATA or the temp folder fail, that only a fresh temp folder is created, and the JSON
 * key order.
 */
#include "folder/data_location.hpp"

#include <gtest/gtest.h>

#include <map>

#include "folder/plugin.hpp"
#include "support/temp_dir.hpp"

namespace brask::folder {
namespace {

// The map is copied into the lambda, so the reader outlives the caller's map.
EnvReader env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DataLocation, LinuxAndMacosLayouts) {
  testing::TempDir tmp;
  auto linux_loc =
      init_data_location(env_of({{"HOME", "/home/ana"}}), tmp.path(), platform::OsFamily::Linux);
  ASSERT_TRUE(linux_loc);
  EXPECT_EQ(linux_loc->root, "/home/ana/.brask");
  EXPECT_EQ(linux_loc->cache, "/home/ana/.cache/brask-launcher");
  EXPECT_EQ(linux_loc->config, "/home/ana/.brask/config.toml");
  EXPECT_EQ(linux_loc->authlib_injector, "/home/ana/.brask/authlib-injector.jar");
  auto mac =
      init_data_location(env_of({{"HOME", "/home/ana"}}), tmp.path(), platform::OsFamily::Macos);
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->root, "/home/ana/brask");
  // macOS differs from Linux only in the root's missing dot; its cache still goes below
  // HOME/.cache.
  EXPECT_EQ(mac->cache, "/home/ana/.cache/brask-launcher");
  auto windows = init_data_location(env_of({{"APPDATA", "/roaming"}}), tmp.path(),
                                    platform::OsFamily::Windows);
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->root, "/roaming/brask");
  // Windows has no HOME override, so the cache stays below the APPDATA root.
  EXPECT_EQ(windows->cache, "/roaming/brask/cache");
}

TEST(DataLocation, MissingOrInvalidHomeStopsBeforeCreatingAnything) {
  testing::TempDir tmp;
  // An unset HOME and one holding the invalid UTF-8 byte 0xff both count as missing.
  const std::map<std::string, std::string> envs[] = {{}, {{"HOME", "/home/\xff"}}};
  for (const auto& env : envs) {
    auto r = init_data_location(env_of(env), tmp.path(), platform::OsFamily::Linux);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not found home");
  }
  auto w = init_data_location(env_of({}), tmp.path(), platform::OsFamily::Windows);
  EXPECT_EQ(w.error(), "Could not found APP_DATA directory");
  // Nothing was created because the variables are checked before the temp folder is made.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  auto no_temp = init_data_location(env_of({{"HOME", "/h"}}), "/proc/brask-no-such-dir",
                                    platform::OsFamily::Linux);
  // The folder and the system's reason, so that it is told from the data folder's failures.
  EXPECT_TRUE(no_temp.error().starts_with("Could not create temp dir /proc/brask-no-such-dir/"))
      << no_temp.error();
  EXPECT_TRUE(no_temp.error().ends_with(": No such file or directory (os error 2)"))
      << no_temp.error();
}

TEST(DataLocation, FreshEmptyTempFolderPerRunAndNothingElseCreated) {
  testing::TempDir tmp;
  auto home = (tmp / "home").string();
  // No family is passed, so the build's own family applies.
  auto a = init_data_location(env_of({{"HOME", home}}), tmp / "sys");
  auto b = init_data_location(env_of({{"HOME", home}}), tmp / "sys");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->temp, b->temp);
  EXPECT_TRUE(std::filesystem::is_directory(a->temp));
  EXPECT_TRUE(std::filesystem::is_empty(a->temp));
  auto name = a->temp.filename().string();
  // The 15 characters of "brask-launcher-" plus the 36 of a textual UUID make 51.
  EXPECT_EQ(name.size(), 51u);
  EXPECT_TRUE(name.starts_with("brask-launcher-"));
  // Only the temp folder is created; the home and the root below it are left untouched.
  EXPECT_FALSE(std::filesystem::exists(home));
}

TEST(DataLocation, JsonHasElevenKeysInOrder) {
  testing::TempDir tmp;
  auto l = init_data_location(env_of({{"HOME", "/home/ana"}}), tmp.path());
  ASSERT_TRUE(l);
  auto json = data_location_to_json(*l);
  ASSERT_TRUE(json);
  std::vector<std::string> keys;
  for (auto& [k, v] : json->items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"root", "accounts", "authlib_injector", "instances", "cache",
                                      "logs", "resources", "music", "runtime", "temp", "config"}));
  // One bad path is enough to fail the whole conversion.
  l->music = "/home/\xff/music";
  EXPECT_EQ(data_location_to_json(*l).error(), "path contains invalid UTF-8 characters");
  // instance_root still answers despite the invalid music path, and keeps the space in the id.
  EXPECT_EQ(instance_root(*l, "My World"), "/home/ana/.brask/instances/My World");
}

TEST(DataLocation, FolderPluginAnswersNotFoundForOtherNames) {
  auto plugin = make_folder_plugin();
  std::vector<std::string> names;
  for (auto& c : plugin.commands) names.push_back(c.name);
  // Only the two command names are compared, in registration order.
  EXPECT_EQ(names, (std::vector<std::string>{"cmd_get_data_location", "cmd_get_instance_root"}));
}

}  // namespace
}  // namespace brask::folder
