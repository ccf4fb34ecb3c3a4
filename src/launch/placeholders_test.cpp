#include "launch/placeholders.hpp"

#include <gtest/gtest.h>

namespace brask::launch {
namespace {

TEST(Placeholders, ReplacesEachNameOnceLeftToRight) {
  PlaceholderMap values = {{"natives_directory", "/data/versions/1.20.1/brask-natives"},
                           {"a", "1"},
                           {"b", "2"},
                           {"empty", ""},
                           {"nested", "${version_name}"},
                           {"dollar", "$1 ${"}};
  struct Case {
    std::string_view text;
    std::string_view result;
  } cases[] = {
      {"-Djava.library.path=${natives_directory}",
       "-Djava.library.path=/data/versions/1.20.1/brask-natives"},
      {"${a}${b}", "12"},
      {"${clientid}", "clientid"},
      {"--xuid ${auth_xuid}", "--xuid auth_xuid"},
      {"${}", ""},
      {"${empty}x", "x"},
      {"left ${a", "left ${a"},
      {"${a} and ${unclosed", "1 and ${unclosed"},
      {"${nested}", "${version_name}"},
      {"${dollar}${a}", "$1 ${1"},
      {"$${a}", "$1"},
      {"${a\n}${b}", "${a\n}2"},  // no line feed inside a name
      {"${${a}}", "${a}"},        // the name runs to the first "}"
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(substitute_placeholders(c.text, values), c.result) << c.text;
}

TEST(Placeholders, GameValuesComeFromTheVersionTheFoldersAndTheAccount) {
  version::ResolvedVersion version;
  version.id = "1.7.10";
  version.assets = "legacy";
  auto dirs = version::GameDirs::under("/data");
  account::OfflineAccount offline{
      "Steve", *shared::parse_uuid("0f6e1c5a-7d1b-4c39-9c0e-3b5e8f2d1a44"), std::nullopt};
  auto values = game_placeholders(version, dirs, "/data/instances/a b", offline, 854, 480);
  ASSERT_TRUE(values);
  PlaceholderMap expected = {
      {"version_name", "1.7.10"},
      {"version_type", "unknown"},
      {"assets_root", "/data/assets"},
      {"game_assets", "/data/assets/virtual/legacy"},
      {"asset_index", "legacy"},
      {"assets_index_name", "legacy"},
      {"game_directory", "/data/instances/a b"},
      {"auth_player_name", "Steve"},
      {"auth_uuid", "0f6e1c5a-7d1b-4c39-9c0e-3b5e8f2d1a44"},
      {"auth_access_token", "802367"},
      {"auth_session", "802367"},
      {"user_properties", "{}"},
      {"user_type", "mojang"},
      {"resolution_width", "854"},
      {"resolution_height", "480"},
  };
  EXPECT_EQ(*values, expected);

  version.asset_index = version::AssetIndex{1, "u", "17", 1, std::nullopt};
  version.version_type = "release";
  account::MicrosoftAccount microsoft;
  microsoft.minecraft_access_token = "token";
  microsoft.profile.profile_name = "Alex";
  values = game_placeholders(version, dirs, "/i", microsoft, 1, 2);
  EXPECT_EQ(values->at("asset_index"), "17");
  EXPECT_EQ(values->at("version_type"), "release");
  EXPECT_EQ(values->at("user_type"), "msa");
  EXPECT_EQ(values->at("auth_session"), "token");

  version.assets.reset();
  EXPECT_EQ(game_placeholders(version, dirs, "/i", offline, 1, 2).error(),
            LaunchError::invalid_version_json("assets"));
}

}  // namespace
}  // namespace brask::launch
