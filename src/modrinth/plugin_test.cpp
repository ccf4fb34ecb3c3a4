// The Modrinth commands through the plugin, against the fake catalogues: the request each one
// sends, what the interface gets back, and how arguments and failures are answered.
#include "modrinth/plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "http/endpoints.hpp"
#include "modrinth/projects.hpp"
#include "support/fake_catalogue.hpp"
#include "support/plugin_calls.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::modrinth {
namespace {

using testing::FakeReply;

// Each test gets its own temporary folder, an in-process fake catalogue in it and an app with the
// modrinth plugin registered, so no test shares requests or files with another.
class ModrinthCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogue_.use_in_process(dir_.path());
    testing::register_granted(app_, make_modrinth_plugin());
    // The one project the later tests rely on: P1, titled "Map Mod" with description "Draws maps",
    // team T1 of alice and bob, for fabric on 1.20.1.
    catalogue_.add_modrinth_file("aa", {"P1",
                                        "V1",
                                        "Map Mod",
                                        "Draws maps",
                                        "https://cdn.example/p1.png",
                                        "T1",
                                        {"alice", "bob"},
                                        "1.2.0",
                                        {"fabric"},
                                        {"1.20.1"},
                                        "https://cdn.example/p1.jar"});
  }
  // Points the endpoints at a file in the test folder that is never written, so an endpoints file
  // set by a test, like the broken one below, does not carry into the next test.
  void TearDown() override { http::set_endpoints_file(dir_ / "none.json"); }

  // The target of the last request the catalogues received.
  std::string last_target() const {
    auto requests = catalogue_.requests();
    // An empty string when nothing was asked keeps the comparison a plain failure rather than a
    // call to back() on an empty list.
    return requests.empty() ? "" : requests.back().target;
  }

  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  testing::TempDir dir_;
  testing::FakeCatalogue catalogue_;
  shell::App app_;
  // Members are built in declaration order, so harness_ comes after app_ and calls_ after
  // harness_, each taking the one before it.
  testing::CommandHarness harness_{app_};
  testing::PluginCalls calls_{harness_, "modrinth"};
};

// The cases fix the encoding. A space in the search query becomes "+", but one in a path segment
// becomes "%20". "/", "?" and "#" are escaped inside the id, and ".." leaves no segment at all.
// The query keys follow one order whatever order the params were written in, and unknown keys and
// nulls are left out.
TEST_F(ModrinthCommands, EachCommandSendsItsPathAndQueryInTheirFixedOrder) {
  // Every command except the team members one is expected under this mirror prefix.
  const std::string mirror = "/mirror/modrinth/v2/";
  struct Case {
    const char* command;
    Json args;
    std::string target;
  } cases[] = {
      {"cmd_search_projects", {{"params", Json::object()}}, mirror + "search"},
      // Written in another order, with a key the record does not know and a null.
      {"cmd_search_projects",
       {{"params",
         {{"limit", 5},
          {"offset", 0},
          {"other", true},
          {"index", "downloads"},
          {"facets", R"([["categories:fabric"]])"},
          {"query", " map mod"},
          {"unused", nullptr}}}},
       mirror +
           "search?query=+map+mod&facets=%5B%5B%22categories%3Afabric%22%5D%5D&index=downloads&"
           "offset=0&limit=5"},
      {"cmd_get_project", {{"idOrSlug", "a/b?c#d e"}}, mirror + "project/a%2Fb%3Fc%23d%20e"},
      {"cmd_get_project", {{"idOrSlug", ".."}}, mirror + "project"},
      {"cmd_get_multiple_projects",
       {{"ids", {"a", "b\""}}},
       mirror + "projects?ids=%5B%22a%22%2C%22b%5C%22%22%5D"},
      {"cmd_get_multiple_projects", {{"ids", Json::array()}}, mirror + "projects?ids=%5B%5D"},
      {"cmd_get_all_dependencies", {{"id", "P1"}}, mirror + "project/P1/dependencies"},
      {"cmd_list_project_versions",
       {{"idOrSlug", "P1"},
        {"params",
         {{"include_changelog", "false"},
          {"featured", "true"},
          {"game_versions", R"(["1.20.1"])"},
          {"loaders", R"(["fabric"])"}}}},
       mirror + "project/P1/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.20.1%22%5D&"
                "featured=true&include_changelog=false"},
      {"cmd_list_project_versions",
       {{"idOrSlug", "P1"}, {"params", Json::object()}},
       mirror + "project/P1/version"},
      // Team members come from the official API alone.
      {"cmd_get_team_members", {{"teamId", "T 1"}}, "/modrinth-api/v2/team/T%201/members"},
  };
  // Each case must answer a value; only the target of the last request it made is compared.
  for (const auto& c : cases) {
    calls_.value(c.command, c.args);
    EXPECT_EQ(last_target(), c.target) << c.command << " " << c.args;
  }
  // Across all the cases every request is a GET with no body: the parameters travel only in the
  // path and query.
  for (const auto& r : catalogue_.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(ModrinthCommands, RepliesReachTheInterfaceAsTheServiceSentThem) {
  // Search, project, versions and members all come from the project added in SetUp; asking for
  // forge versions of that fabric-only project gives an empty list.
  auto search = calls_.value("cmd_search_projects", {{"params", {{"query", "map"}}}});
  ASSERT_EQ(search["hits"].size(), 1u);
  EXPECT_EQ(search["hits"][0]["title"], "Map Mod");
  EXPECT_EQ(calls_.value("cmd_get_project", {{"idOrSlug", "P1"}})["team"], "T1");
  auto versions = calls_.value("cmd_list_project_versions",
                               {{"idOrSlug", "P1"}, {"params", {{"loaders", R"(["forge"])"}}}});
  EXPECT_EQ(versions, Json::array());
  auto members = calls_.value("cmd_get_team_members", {{"teamId", "T1"}});
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1]["user"]["username"], "bob");
  // An error status with a JSON body is a reply like any other.
  EXPECT_EQ(calls_.value("cmd_get_project", {{"idOrSlug", "unknown"}}),
            Json({{"error", "not_found"}}));
  // A 410 with a JSON body is likewise the command's value rather than an error.
  catalogue_.http().on("GET", "/mirror/modrinth/v2/project/gone",
                       FakeReply::json({{"error", "gone"}, {"description", "removed"}}, 410));
  EXPECT_EQ(calls_.value("cmd_get_project", {{"idOrSlug", "gone"}}),
            Json({{"description", "removed"}, {"error", "gone"}}));
}

TEST_F(ModrinthCommands, TranslationsArePostedToTheMirrorsTranslationService) {
  // The ids are posted as given, with the duplicate and the unknown one included; the answer
  // repeats P1 for each time it was asked and has nothing for zz.
  auto translated =
      calls_.value("cmd_get_project_translations", {{"projectIds", {"P1", "zz", "P1"}}});
  EXPECT_EQ(translated.dump(), R"([{"project_id":"P1","translated":"Translated: Draws maps"},)"
                               R"({"project_id":"P1","translated":"Translated: Draws maps"}])");
  // An empty list still makes a request, as the second posted body shows.
  EXPECT_EQ(calls_.value("cmd_get_project_translations", {{"projectIds", Json::array()}}),
            Json::array());
  auto posted = catalogue_.requests_below("/mirror/translate/");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_EQ(posted[0].target, "/mirror/translate/modrinth");
  EXPECT_EQ(posted[0].header("Content-Type"), "application/json");
  EXPECT_EQ(posted[0].body, R"({"project_ids":["P1","zz","P1"]})");
  EXPECT_EQ(posted[1].body, R"({"project_ids":[]})");
}

// The refused kinds are these. The versions params get a boolean where they take the text "true".
// The search gets a negative offset, a fractional limit, a limit written as 1e3 though its value
// is whole, and a number as the query. Other cases send a number among the ids, a single string
// for a list, a null team id, or leave out idOrSlug or params.
TEST_F(ModrinthCommands, ArgumentsOfTheWrongKindAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* command;
    Json args;
    const char* key;
  } cases[] = {
      {"cmd_list_project_versions",
       {{"idOrSlug", "P1"}, {"params", {{"featured", true}}}},
       "params"},
      {"cmd_list_project_versions", {{"params", Json::object()}}, "idOrSlug"},
      {"cmd_search_projects", {{"params", {{"offset", -1}}}}, "params"},
      {"cmd_search_projects", {{"params", {{"limit", 1.5}}}}, "params"},
      {"cmd_search_projects", {{"params", {{"limit", Json::parse("1e3")}}}}, "params"},
      {"cmd_search_projects", {{"params", {{"query", 5}}}}, "params"},
      {"cmd_search_projects", Json::object(), "params"},
      {"cmd_get_multiple_projects", {{"ids", {"a", 1}}}, "ids"},
      {"cmd_get_project_translations", {{"projectIds", "P1"}}, "projectIds"},
      {"cmd_get_team_members", {{"teamId", nullptr}}, "teamId"},
  };
  // Each case names the argument the refusal must point at; the check after the loop shows that
  // none of them reached the catalogue.
  for (const auto& c : cases) calls_.refused_for(c.command, c.args, c.key);
  EXPECT_TRUE(catalogue_.requests().empty());
}

// A thousand ids would make an address of some 17 KB, which servers refuse: they go in parts of
// the same request, and the page gets the projects of every part in order.
TEST_F(ModrinthCommands, ManyProjectsAreAskedForInPartsThatServersTake) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    // Each id is eight characters, "id000000" to "id000999". Quoted, comma-separated and
    // percent-encoded, each takes 3 + 8 + 3 + 3 = 17 bytes, so all thousand in one query would
    // need some 17,000 bytes.
    ids.push_back(fmt::format("id{:06}", i));
    testing::FakeModrinthFile file;
    file.project_id = ids.back();
    catalogue_.add_modrinth_file(fmt::format("h{}", i), std::move(file));
  }
  Json projects = calls_.value("cmd_get_multiple_projects", {{"ids", ids}});
  ASSERT_EQ(projects.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(projects[i]["id"], ids[i]);
  auto requests = catalogue_.requests();
  EXPECT_GT(requests.size(), 1u);
  std::vector<std::string> asked;
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, "/mirror/modrinth/v2/projects");
    // Every part's target stays within the path, "?ids=" and the query cap.
    EXPECT_LE(r.target.size(),
              r.path.size() + std::string_view("?ids=").size() + kProjectIdsQueryCap);
    for (const auto& id : Json::parse(*r.query("ids"))) asked.push_back(id);
  }
  // Joined in order, the parts' ids give back the full list, so no id is lost, repeated or moved
  // out of place.
  EXPECT_EQ(asked, ids);
}

// A part that brings no projects fails the whole, naming the part and why, rather than passing
// its projects off as unknown; the parts after it are not asked. Ids that fit in one request
// still get its reply as it came.
TEST_F(ModrinthCommands, APartOfTheProjectsThatFailsIsSaid) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.push_back(fmt::format("id{:06}", i));
  const std::string projects = "/mirror/modrinth/v2/projects";
  // The failure messages quote the part's full address, built here from the mirror endpoint.
  const std::string url = catalogue_.endpoint("catalogue_mirror") + "/modrinth/v2/projects?ids=";
  FakeReply dropped;
  dropped.drop = true;
  struct Case {
    FakeReply reply;
    std::string cause;  // after the part's url
  } cases[] = {
      {testing::FakeCatalogue::modrinth_busy(60),
       "HTTP status client error (429 Too Many Requests) for url (" + url},
      {FakeReply::json({{"error", "invalid_input"}}),
       "error decoding response body for url (" + url},
      {dropped, ""},
  };
  for (const auto& c : cases) {
    catalogue_.lift_refusals();
    // The second part is refused.
    catalogue_.refuse(projects, FakeReply::json(Json::array()), 1);
    catalogue_.refuse(projects, c.reply);
    // The requests sent before this call are counted so that only this call's requests are looked
    // at below.
    size_t sent = catalogue_.requests().size();
    Json error = calls_.error("cmd_get_multiple_projects", {{"ids", ids}});
    // A rate limit, a JSON object in place of the part's list, and a dropped connection all fail
    // as Network.
    EXPECT_EQ(error["kind"], "Network");
    std::string message = error["message"];
    EXPECT_TRUE(message.starts_with("part 2 of ")) << message;
    EXPECT_NE(message.find(" of the projects failed: " + c.cause), std::string::npos) << message;
    // Two parts asked (a connection that drops may be asked again), not a third.
    auto requests = catalogue_.requests();
    std::set<std::string> parts;
    // A set of targets counts a part that was asked again after a drop only once.
    for (size_t i = sent; i < requests.size(); ++i) parts.insert(requests[i].target);
    EXPECT_EQ(parts.size(), 2u) << message;
  }

  catalogue_.lift_refusals();
  // The same 429 for ids that fit in one request is no error: its JSON body is the command's
  // value.
  catalogue_.refuse(projects, testing::FakeCatalogue::modrinth_busy(60), 1);
  EXPECT_EQ(calls_.value("cmd_get_multiple_projects", {{"ids", {"P1"}}})["error"],
            "ratelimit_error");
}

TEST_F(ModrinthCommands, FailuresAreAnsweredAsErrorRecords) {
  // A 200 reply that is HTML fails as Network, with a message naming the url and a network sign-in
  // page as the likely cause; a truncated "{" then fails as a decoding error for the same url.
  catalogue_.http().on("GET", "/mirror/modrinth/v2/project/text", FakeReply::text("<html>"));
  EXPECT_EQ(calls_.error("cmd_get_project", {{"idOrSlug", "text"}}),
            Json({{"kind", "Network"},
                  {"message", "the answer for url (" + catalogue_.endpoint("catalogue_mirror") +
                                  "/modrinth/v2/project/text) is a web page (HTTP status 200 OK), "
                                  "not the expected file: a network sign-in page is the likely "
                                  "cause"}}));
  catalogue_.http().on("GET", "/mirror/modrinth/v2/project/text", FakeReply::text("{"));
  EXPECT_EQ(calls_.error("cmd_get_project", {{"idOrSlug", "text"}}),
            Json({{"kind", "Network"},
                  {"message", "error decoding response body for url (" +
                                  catalogue_.endpoint("catalogue_mirror") +
                                  "/modrinth/v2/project/text)"}}));

  size_t sent = catalogue_.requests().size();
  // A mirror address without a scheme cannot be parsed as a url.
  testing::write_text(dir_ / "broken" / "endpoints.json",
                      R"({"catalogue_mirror": "mirror without scheme", "modrinth_api": "x"})");
  http::set_endpoints_file(dir_ / "broken" / "endpoints.json");
  for (auto [command, args] :
       {std::pair{"cmd_get_project", Json{{"idOrSlug", "P1"}}},
        std::pair{"cmd_get_project_translations", Json{{"projectIds", Json::array()}}},
        std::pair{"cmd_get_team_members", Json{{"teamId", "T1"}}}}) {
    Json refused = calls_.error(command, args);
    // Each of the three commands, including translations and team members with their own bases,
    // fails as UrlParse.
    EXPECT_EQ(refused["kind"], "UrlParse") << command;
    EXPECT_TRUE(refused["message"].is_string()) << command;
  }
  // The request count is unchanged: the bad address fails each command before anything is sent.
  EXPECT_EQ(catalogue_.requests().size(), sent);
}

TEST_F(ModrinthCommands, AStopEndsARequestThatHangs) {
  // The search reply stalls, so the request hangs until it is stopped.
  catalogue_.http().on("GET", "/mirror/modrinth/v2/search", FakeReply::stalling("{}", 0));
  std::stop_source stop;
  // The stop is requested only once the fake reports the stall, so it ends a request that is
  // already waiting rather than one not yet sent.
  std::jthread stopper([&] {
    catalogue_.http().wait_for_stall();
    stop.request_stop();
  });
  // Called directly rather than through the plugin, with the kind of stop token the plugin passes
  // from its context.
  auto result = search_projects(modrinth_endpoints(), {}, stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ModrinthError::Kind::Network);
  // Lets the fake's stalled reply go once the request has already given up.
  catalogue_.http().release_stalled();
}

}  // namespace
}  // namespace brask::modrinth
