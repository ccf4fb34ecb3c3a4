// The catalogue commands through --headless in a fresh HOME, against the fake catalogues named
// by the data folder's endpoints.json: a mirror that has nothing on CurseForge, so the official
// API is asked with the key, which must go nowhere else.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher_run.hpp"
#include "support/fake_catalogue.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

using testing::call_line;

TEST(HeadlessCatalogues, BrowseBothCataloguesAndKeepTheKeyForTheOfficialApi) {
  constexpr const char* kKey = "e2e-catalogue-key";
  testing::ScopedEnv env(testing::ScopedEnv::without_proxies());
  testing::TempDir dir;
  // The fake mirror has nothing on CurseForge, so a CurseForge search falls through to the
  // official API, the one place the key may be sent.
  testing::FakeCatalogue catalogue({.api_key = kKey, .mirror_without_curseforge = true});
  catalogue.write_endpoints(dir / "home" / ".brask");
  catalogue.add_modrinth_file("aa", {"P1",
                                     "V1",
                                     "Map Mod",
                                     "Draws maps",
                                     "",
                                     "T1",
                                     {"alice"},
                                     "1.0",
                                     {"fabric"},
                                     {"1.20.1"},
                                     ""});
  catalogue.add_curseforge_file(
      111, {7, 9, "Map Mod", "Draws maps", "", {"alice"}, "m.jar", "", {"1.20.1"}});

  // Four calls in one run: a search on each catalogue, then translations and team members, which
  // the mirror serves.
  auto run = testing::run_launcher(
      dir, call_line(1, "plugin:modrinth|cmd_search_projects", {{"params", {{"query", "map"}}}}) +
               call_line(2, "plugin:curseforge|cmd_search_mods",
                         {{"params", {{"gameId", 432}, {"searchFilter", "map"}}}}) +
               call_line(3, "plugin:curseforge|cmd_get_mod_translations", {{"modIds", {7}}}) +
               call_line(4, "plugin:modrinth|cmd_get_team_members", {{"teamId", "T1"}}));
  // The exit code is checked first, so a crashed launcher stops the test here rather than at the
  // first missing answer.
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.value(1)["hits"][0]["project_id"], "P1");
  EXPECT_EQ(run.value(2)["data"][0]["id"], 7);
  EXPECT_EQ(run.value(3), Json::parse(R"([{"modid":7,"translated":"Translated: Draws maps"}])"));
  EXPECT_EQ(run.value(4)[0]["user"]["username"], "alice");

  // Only the search may reach the official API. A second request there would mean translations or
  // something else also left the mirror.
  auto official = catalogue.requests_below("/curseforge-api/");
  ASSERT_EQ(official.size(), 1u);
  EXPECT_EQ(official[0].target, "/curseforge-api/v1/mods/search?gameId=432&searchFilter=map");
  // Each request carries the key header exactly when its path is below the official API. A mirror
  // request with the key fails this, and so does an official request without it.
  for (const auto& r : catalogue.requests()) {
    EXPECT_EQ(r.header("x-api-key").has_value(), r.path.starts_with("/curseforge-api/")) << r.path;
  }
  // The key must not leak through the answers, the launcher's error output or any file in the logs
  // folder.
  EXPECT_EQ(run.result.out.find(kKey), std::string::npos);
  EXPECT_EQ(run.result.err.find(kKey), std::string::npos);
  for (const auto& log : std::filesystem::directory_iterator(dir / "home" / ".brask" / "logs")) {
    EXPECT_EQ(testing::read_text(log.path()).find(kKey), std::string::npos) << log.path();
  }
}

}  // namespace
}  // namespace brask
