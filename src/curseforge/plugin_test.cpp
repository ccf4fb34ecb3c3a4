// The CurseForge commands through the plugin, against the fake catalogues: the request each one
// hands to the mirror, when the official API is asked and with what, the translations, and how
// arguments and failures are answered.
#include "curseforge/plugin.hpp"

#include <gtest/gtest.h>

#include "http/endpoints.hpp"
#include "support/fake_catalogue.hpp"
#include "support/plugin_calls.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::curseforge {
namespace {

using testing::FakeCatalogue;
using testing::FakeCatalogueOptions;
using testing::FakeReply;

// An arbitrary key for the fake catalogue; the tests check it reaches only the official API, never
// the mirror or the translation service.
constexpr const char* kKey = "test-key-$2a$10$0123456789";

// A catalogue on its own server, and an app whose curseforge plugin is pointed at it.
class CurseforgeCommands : public ::testing::Test {
 protected:
  // Builds the fake catalogue and points the process at it, adds mod 7 with file 9 (fingerprint
  // 111), then registers the plugin with `budget` as each command's whole time.
  void start(FakeCatalogueOptions options = {},
             std::chrono::milliseconds budget = http::kRequestDeadline) {
    catalogue_ = std::make_unique<FakeCatalogue>(options);
    catalogue_->use_in_process(dir_.path());
    catalogue_->add_curseforge_file(111, {7,
                                          9,
                                          "Map Mod",
                                          "Draws maps",
                                          "https://media.example/7.png",
                                          {"alice"},
                                          "mapmod-1.0.jar",
                                          "https://edge.example/mapmod-1.0.jar",
                                          {"1.20.1", "Forge"}});
    testing::register_granted(app_, make_curseforge_plugin(budget));
  }
  // Points the endpoints at a file in the temp folder that nothing writes, so one test's endpoints
  // do not carry into the next.
  void TearDown() override { http::set_endpoints_file(dir_ / "none.json"); }

  // Requests are told apart by path prefix: the mirror and the official API are served by the one
  // fake server.
  std::vector<testing::FakeRequest> mirror() const {
    return catalogue_->requests_below("/mirror/curseforge/");
  }
  std::vector<testing::FakeRequest> official() const {
    return catalogue_->requests_below("/curseforge-api/");
  }

  // Proxy variables are cleared for the test so requests go straight to the local fake server.
  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  testing::TempDir dir_;
  std::unique_ptr<FakeCatalogue> catalogue_;
  shell::App app_;
  testing::CommandHarness harness_{app_};
  testing::PluginCalls calls_{harness_, "curseforge"};
};

TEST_F(CurseforgeCommands, EachCommandSendsItsRequestToTheMirrorFirst) {
  start();
  // The cases show how the arguments are encoded. Query keys are sorted and null values dropped,
  // spaces become '+', and arrays are sent as JSON text, percent-encoded. Params that are null or
  // an array add no query at all. Bodies are serialized with sorted keys, and a null body is sent
  // as the text "null".
  struct Case {
    const char* command;
    Json args;
    const char* method;
    const char* target;
    const char* body;
  } cases[] = {
      {"cmd_search_mods",
       {{"params", {{"searchFilter", "map mod"}, {"gameId", 432}, {"pageSize", 20}}}},
       "GET",
       "v1/mods/search?gameId=432&pageSize=20&searchFilter=map+mod",
       ""},
      {"cmd_search_mods",
       {{"params", {{"x", nullptr}, {"sortOrder", "desc"}, {"categoryIds", {1, "a"}}}}},
       "GET",
       "v1/mods/search?categoryIds=%5B1%2C%22a%22%5D&sortOrder=desc",
       ""},
      {"cmd_get_mod", {{"modId", -5}}, "GET", "v1/mods/-5", ""},
      {"cmd_get_mods", {{"body", {{"modIds", {1, 2}}}}}, "POST", "v1/mods", R"({"modIds":[1,2]})"},
      {"cmd_get_featured_mods",
       {{"body", {{"gameId", 432}, {"excludedModIds", Json::array()}}}},
       "POST",
       "v1/mods/featured",
       R"({"excludedModIds":[],"gameId":432})"},
      {"cmd_get_mod_description",
       {{"modId", 7}, {"params", {{"markup", true}}}},
       "GET",
       "v1/mods/7/description?markup=true",
       ""},
      {"cmd_get_mod_files", {{"modId", 7}, {"params", nullptr}}, "GET", "v1/mods/7/files", ""},
      {"cmd_get_mod_files",
       {{"modId", 7}, {"params", Json::array({1})}},
       "GET",
       "v1/mods/7/files",
       ""},
      {"cmd_get_mod_file", {{"fileId", 9}, {"modId", 7}}, "GET", "v1/mods/7/files/9", ""},
      {"cmd_get_files",
       {{"body", {{"fileIds", {9}}}}},
       "POST",
       "v1/mods/files",
       R"({"fileIds":[9]})"},
      {"cmd_get_files", {{"body", nullptr}}, "POST", "v1/mods/files", "null"},
      {"cmd_get_mod_file_changelog",
       {{"modId", 7}, {"fileId", 9}},
       "GET",
       "v1/mods/7/files/9/changelog",
       ""},
      {"cmd_get_mod_file_download_url",
       {{"modId", 7}, {"fileId", 9}},
       "GET",
       "v1/mods/7/files/9/download-url",
       ""},
  };
  for (const auto& c : cases) {
    calls_.value(c.command, c.args);
    auto sent = mirror();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, c.method) << c.command;
    EXPECT_EQ(sent.back().target, std::string("/mirror/curseforge/") + c.target) << c.command;
    EXPECT_EQ(sent.back().body, c.body) << c.command;
    // No mirror request ever carries the API key.
    EXPECT_FALSE(sent.back().header("x-api-key")) << c.command;
  }
}

TEST_F(CurseforgeCommands, TheMirrorsAnswerStandsWhenItHoldsData) {
  start();
  EXPECT_EQ(calls_.value("cmd_get_mod", {{"modId", 7}})["data"]["name"], "Map Mod");
  EXPECT_EQ(calls_.value("cmd_get_mod_file_download_url", {{"modId", 7}, {"fileId", 9}}),
            Json({{"data", "https://edge.example/mapmod-1.0.jar"}}));
  auto found = calls_.value("cmd_search_mods", {{"params", {{"searchFilter", "MAP"}}}});
  ASSERT_EQ(found["data"].size(), 1u);
  EXPECT_EQ(found["data"][0]["id"], 7);
  // Mirror answers holding data stand, so the official API was never asked.
  EXPECT_TRUE(official().empty());

  // Neither side knows mod 8: the official API's 404 and its JSON body are the answer.
  EXPECT_EQ(calls_.value("cmd_get_mod", {{"modId", 8}}), Json({{"error", "not_found"}}));
  // An unknown mod falls through to the official API once. Its 404 JSON body comes back as the
  // command's value, not as an error.
  ASSERT_EQ(official().size(), 1u);
  EXPECT_EQ(official()[0].target, "/curseforge-api/v1/mods/8");
}

TEST_F(CurseforgeCommands, AnEmptyMirrorAnswerGoesToTheOfficialApiWithTheKey) {
  // With CurseForge missing from the mirror, every command is repeated against the official API.
  start({.api_key = kKey, .mirror_without_curseforge = true});
  EXPECT_EQ(calls_.value("cmd_get_mod", {{"modId", 7}})["data"]["summary"], "Draws maps");
  EXPECT_EQ(calls_.value(
                "cmd_get_mod_files",
                {{"modId", 7}, {"params", {{"gameVersion", "1.19"}}}})["pagination"]["totalCount"],
            0);
  auto posted = calls_.value("cmd_get_files", {{"body", {{"fileIds", {9}}}}});
  EXPECT_EQ(posted["data"][0]["fileFingerprint"], 111);
  ASSERT_EQ(mirror().size(), 3u);
  ASSERT_EQ(official().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(mirror()[i].header("x-api-key"));
    EXPECT_EQ(official()[i].header("x-api-key"), kKey);
    // The same request, only to the other place.
    EXPECT_EQ(official()[i].target.substr(std::string_view("/curseforge-api").size()),
              mirror()[i].target.substr(std::string_view("/mirror/curseforge").size()));
    EXPECT_EQ(official()[i].body, mirror()[i].body);
  }
}

TEST_F(CurseforgeCommands, TranslationsAskTheTranslationServiceOnceAndWithoutTheKey) {
  start({.api_key = kKey, .mirror_without_curseforge = true});
  // Ids go as given, duplicates and negatives included; the reply has entries only for the ids the
  // service knows.
  EXPECT_EQ(calls_.value("cmd_get_mod_translations", {{"modIds", {7, -1, 7}}}).dump(),
            R"([{"modid":7,"translated":"Translated: Draws maps"},)"
            R"({"modid":7,"translated":"Translated: Draws maps"}])");
  // Not JSON: the error, and no second attempt anywhere.
  catalogue_->http().on("POST", "/mirror/translate/curseforge", FakeReply::text("busy", 503));
  // A non-JSON 503 becomes a Network error.
  EXPECT_EQ(calls_.error("cmd_get_mod_translations", {{"modIds", Json::array()}})["kind"],
            "Network");
  auto posted = catalogue_->requests();
  // Only two requests in all: the failed translation was neither retried nor sent to the official
  // API.
  ASSERT_EQ(posted.size(), 2u);
  for (const auto& r : posted) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/mirror/translate/curseforge");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.header("x-api-key"));
  }
  // The translation body uses the lowercase key "modids".
  EXPECT_EQ(posted[0].body, R"({"modids":[7,-1,7]})");
  EXPECT_EQ(posted[1].body, R"({"modids":[]})");
}

TEST_F(CurseforgeCommands, IdentifiersMustBeSigned64BitIntegersAndValuesMustBeGiven) {
  start();
  struct Case {
    const char* command;
    Json args;
    const char* key;
  } cases[] = {
      {"cmd_get_mod", {{"modId", 1.5}}, "modId"},
      {"cmd_get_mod", {{"modId", Json::parse("5.0")}}, "modId"},
      {"cmd_get_mod", {{"modId", Json::parse("1e3")}}, "modId"},
      {"cmd_get_mod", {{"modId", "5"}}, "modId"},
      {"cmd_get_mod", {{"modId", Json::parse("9223372036854775808")}}, "modId"},
      {"cmd_get_mod_file", {{"modId", 7}, {"fileId", nullptr}}, "fileId"},
      // modId is read first.
      {"cmd_get_mod_file_changelog", {{"modId", "x"}, {"fileId", "y"}}, "modId"},
      {"cmd_get_mod_description", {{"modId", 7}}, "params"},
      {"cmd_search_mods", Json::object(), "params"},
      {"cmd_get_mods", {{"params", Json::object()}}, "body"},
      {"cmd_get_mod_translations", {{"modIds", {1, 2.5}}}, "modIds"},
  };
  for (const auto& c : cases) calls_.refused_for(c.command, c.args, c.key);
  // No refused call reached any server.
  EXPECT_TRUE(catalogue_->requests().empty());
  // The extremes of the range are identifiers like any other.
  calls_.value("cmd_get_mod", {{"modId", INT64_MIN}});
  // INT64_MIN passes and is sent in full decimal form.
  EXPECT_EQ(mirror().back().target, "/mirror/curseforge/v1/mods/-9223372036854775808");
}

// A mirror that never answers has a third of the command's time; the official API answers in
// what is left.
TEST_F(CurseforgeCommands, ASilentMirrorLeavesTheOfficialApiItsShare) {
  // The mirror's two-minute delay far exceeds the 3000 ms budget, so finishing under it proves the
  // mirror wait was cut short.
  constexpr auto kBudget = std::chrono::milliseconds(3000);
  start({.api_key = kKey}, kBudget);
  FakeReply silent;
  silent.delay = std::chrono::minutes(2);
  catalogue_->http().on("*", "/mirror/curseforge/v1/mods/7", silent);
  auto started = std::chrono::steady_clock::now();
  Json mod = calls_.value("cmd_get_mod", {{"modId", 7}});
  EXPECT_EQ(mod["data"]["name"], "Map Mod") << mod;
  EXPECT_LT(std::chrono::steady_clock::now() - started, kBudget);
  ASSERT_EQ(official().size(), 1u);
  EXPECT_EQ(official().front().header("x-api-key"), kKey);
}

TEST_F(CurseforgeCommands, FailuresOfBothPlacesAreTheOfficialApisError) {
  start({.api_key = kKey});
  // The mirror answers with non-JSON text, so the official API is asked; its 500 is the error
  // reported, with its URL.
  catalogue_->http().on("GET", "/mirror/curseforge/v1/mods/3", FakeReply::text("mirror"));
  catalogue_->http().on("GET", "/curseforge-api/v1/mods/3", FakeReply::text("official", 500));
  EXPECT_EQ(calls_.error("cmd_get_mod", {{"modId", 3}}),
            Json({{"kind", "Network"},
                  {"message", "HTTP status server error (500 Internal Server Error) for url (" +
                                  catalogue_->endpoint("curseforge_api") + "/v1/mods/3)"}}));

  // Endpoints without a scheme make both the mirror-first commands and the translation command
  // fail with UrlParse before any request is sent.
  testing::write_text(dir_ / "broken" / "endpoints.json",
                      R"({"catalogue_mirror": "no scheme", "curseforge_api": "no scheme"})");
  http::set_endpoints_file(dir_ / "broken" / "endpoints.json");
  for (auto [command, args] :
       {std::pair{"cmd_get_mod", Json{{"modId", 1}}},
        std::pair{"cmd_get_mod_translations", Json{{"modIds", Json::array()}}}}) {
    EXPECT_EQ(calls_.error(command, args)["kind"], "UrlParse") << command;
  }
}

}  // namespace
}  // namespace brask::curseforge
