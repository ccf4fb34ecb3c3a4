// The two catalogue lookups against the fake catalogues: what they ask, what they make of the
// answers, and what they make of failures.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "content/fingerprint.hpp"
#include "content/remote_lookup.hpp"
#include "support/fake_catalogue.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
using testing::FakeCatalogue;
using testing::FakeReply;

constexpr const char* kKey = "$2a$10$0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
constexpr std::uint64_t kLookupNow = 1'700'000'000;

struct TestFile {
  std::string digest;
  fs::path path;
  std::uint32_t fingerprint;
};

class Lookup : public ::testing::Test {
 protected:
  TestFile file(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    testing::write_text(path, bytes);
    paths_[*hash_file_sha512(path)] = path;
    return {*hash_file_sha512(path), path, curseforge_fingerprint(bytes)};
  }
  CatalogueAccess access() const {
    return {{catalogue_->endpoint("catalogue_mirror") + "/modrinth",
             catalogue_->endpoint("modrinth_api")},
            {catalogue_->endpoint("catalogue_mirror") + "/curseforge",
             catalogue_->endpoint("curseforge_api"), kKey},
            {},
            [] { return kLookupNow; }};
  }
  // A file the catalogue knows by `digest`, of a project titled "Title" whose team is `team`.
  void add_team_file(const std::string& digest, std::string project, std::string version,
                     std::string team, std::vector<std::string> members = {"maker"}) {
    catalogue_->add_modrinth_file(digest, {std::move(project),
                                           std::move(version),
                                           "Title",
                                           "",
                                           "",
                                           std::move(team),
                                           std::move(members),
                                           "1",
                                           {},
                                           {},
                                           ""});
  }
  // A catalogue of its own for each case of a table.
  void restart_catalogue(testing::FakeCatalogueOptions options = {.api_key = kKey}) {
    catalogue_ = std::make_unique<FakeCatalogue>(std::move(options));
  }

  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  testing::TempDir dir_;
  std::unique_ptr<FakeCatalogue> catalogue_ =
      std::make_unique<FakeCatalogue>(testing::FakeCatalogueOptions{.api_key = kKey});
  DigestPaths paths_;
  RemoteCache cache_;
};

TEST_F(Lookup, ModrinthEntriesComeFromTheVersionTheProjectAndItsTeam) {
  auto a = file("a.jar", "a"), b = file("b.jar", "b"), c = file("c.jar", "c");
  catalogue_->add_modrinth_file(a.digest, {"P1",
                                           "V1",
                                           "Title",
                                           "About",
                                           "https://cdn.example/i.png",
                                           "T1",
                                           {"alice", "bob"},
                                           "1.2",
                                           {"fabric", "quilt"},
                                           {"1.20.1"},
                                           "https://cdn.example/a.jar"});
  // A project without a team gives no entry.
  catalogue_->add_modrinth_file(b.digest, {"P2", "V2", "Other", "", "", "", {}, "2.0", {}, {}, ""});

  auto result = lookup_mods_on_modrinth(access(), {a.digest, b.digest, c.digest}, cache_);
  RemoteCacheEntry expected{ContentPlatform::Modrinth,
                            "P1",
                            "V1",
                            "Title",
                            "About",
                            "https://cdn.example/i.png",
                            {"alice", "bob"},
                            "https://cdn.example/a.jar",
                            "1.2",
                            {"fabric", "quilt"},
                            {"1.20.1"}};
  EXPECT_EQ(result.found, (RemoteEntries{{a.digest, expected}}));
  EXPECT_EQ(result.ids,
            (ProjectIds{{a.digest, "P1"}, {b.digest, std::nullopt}, {c.digest, std::nullopt}}));
  EXPECT_EQ(cache_, (RemoteCache{{a.digest, {kLookupNow, expected}}}));

  auto sent = catalogue_->requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/mirror/modrinth/v2/version_files");
  EXPECT_EQ(sent[0].body,
            Json({{"algorithm", "sha512"}, {"hashes", {a.digest, b.digest, c.digest}}}).dump());
  EXPECT_EQ(sent[1].path, "/mirror/modrinth/v2/projects");
  auto ids = Json::parse(sent[1].query("ids").value());
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"P1", "P2"}));
  EXPECT_EQ(sent[2].target, "/modrinth-api/v2/team/T1/members");

  EXPECT_TRUE(lookup_mods_on_modrinth(access(), {}, cache_).ids.empty());
  EXPECT_EQ(catalogue_->requests().size(), 3u);
}

// A failure, a refusal or a reply of another kind is no answer: the file is neither identified
// nor said to be unknown, nothing is cached, and the next lookup, once the catalogue answers,
// identifies it with its authors.
TEST_F(Lookup, ModrinthFailuresGiveNoResults) {
  auto a = file("a.jar", "a");
  const std::string versions = "/mirror/modrinth/v2/version_files";
  const std::string projects = "/mirror/modrinth/v2/projects";
  const std::string team = "/modrinth-api/v2/team/T1/members";
  FakeReply dropped;
  dropped.drop = true;
  struct Case {
    std::string path;
    FakeReply reply;
    const char* message;  // the warning's start
  } cases[] = {
      {versions, FakeReply::json({{"error", "invalid"}}, 404),
       "Failed to look up mods on Modrinth: HTTP status client error (404 Not Found)"},
      {versions, FakeReply::text("Not here", 404),
       "Failed to look up mods on Modrinth: HTTP status client error (404 Not Found)"},
      {versions, FakeCatalogue::modrinth_busy(),
       "Failed to look up mods on Modrinth: HTTP status client error (429 Too Many Requests)"},
      {versions, dropped, "Failed to look up mods on Modrinth: "},
      {versions, FakeReply::json({{"error", "busy"}}, 503),
       "Failed to look up mods on Modrinth: HTTP status server error (503 Service Unavailable)"},
      {versions, FakeReply::json(Json::array()),
       "Failed to look up mods on Modrinth: error decoding"},
      {projects, FakeReply::text("<html>"),
       "Failed to fetch Modrinth projects: the answer for url ("},
      {projects, FakeReply::text("{"), "Failed to fetch Modrinth projects: error decoding"},
      {projects, FakeCatalogue::modrinth_busy(),
       "Failed to fetch Modrinth projects: HTTP status client error (429 Too Many Requests)"},
      {projects, FakeReply::json({{"error", "invalid_input"}}),
       "Failed to fetch Modrinth projects: error decoding"},
      {team, dropped, "Failed to fetch Modrinth team members: "},
      {team, FakeCatalogue::modrinth_busy(),
       "Failed to fetch Modrinth team members: HTTP status client error (429 Too Many Requests)"},
      {team, FakeReply::json({{"error", "not_found"}}, 404),
       "Failed to fetch Modrinth team members: HTTP status client error (404 Not Found)"},
      {team, FakeReply::json({{"members", Json::array()}}),
       "Failed to fetch Modrinth team members: error decoding"},
  };
  for (const auto& c : cases) {
    restart_catalogue();
    catalogue_->add_modrinth_file(a.digest,
                                  {"P1", "V1", "Title", "", "", "T1", {"alice"}, "1", {}, {}, ""});
    catalogue_->refuse(c.path, c.reply);
    testing::LogCapture log;
    RemoteCache cache;
    auto result = lookup_mods_on_modrinth(access(), {a.digest}, cache);
    EXPECT_TRUE(result.found.empty()) << c.path << " " << c.message;
    EXPECT_TRUE(result.ids.empty()) << c.path << " " << c.message;
    EXPECT_TRUE(cache.empty()) << c.path << " " << c.message;
    size_t messages = 0;
    for (const auto& r : log.records()) {
      if (r.target != "content::mods::remote") continue;
      ++messages;
      EXPECT_TRUE(r.message.starts_with(c.message)) << r.message;
    }
    EXPECT_EQ(messages, 1u) << c.path << " " << c.message;

    catalogue_->lift_refusals();
    auto again = lookup_mods_on_modrinth(access(), {a.digest}, cache);
    ASSERT_EQ(again.found.size(), 1u) << c.path << " " << c.message;
    EXPECT_EQ(again.found.at(a.digest).authors, std::vector<std::string>{"alice"});
    EXPECT_EQ(cache.at(a.digest).entry.authors, std::vector<std::string>{"alice"});
    EXPECT_EQ(again.ids, (ProjectIds{{a.digest, "P1"}}));
  }
}

// Projects are asked for in parts; one that fails leaves its files unidentified, to be asked
// again, and the others' answers stand.
TEST_F(Lookup, AFailedPartOfTheProjectsLeavesOnlyItsFilesUnidentified) {
  std::vector<std::string> digests;
  for (int i = 0; i < 80; ++i) {
    // Long ids, so that a few dozen fill a part.
    auto id = fmt::format("P{:02}-{}", i, std::string(100, 'x'));
    digests.push_back(fmt::format("d{:02}", i));
    add_team_file(digests.back(), id, fmt::format("V{}", i), fmt::format("T{}", i));
  }
  // The part holding the first project fails; the others are answered.
  std::mutex mutex;
  std::set<std::string> dropped;
  catalogue_->http().on("GET", "/mirror/modrinth/v2/projects", [&](const testing::FakeRequest& r) {
    Json ids = Json::parse(r.query("ids").value_or("[]"));
    FakeReply reply;
    if (!ids.empty() && ids.front().get<std::string>().starts_with("P00-")) {
      std::lock_guard lock(mutex);
      for (const auto& id : ids) dropped.insert(id.get<std::string>());
      reply.drop = true;
      return reply;
    }
    Json projects = Json::array();
    for (const auto& id : ids) {
      std::string text = id;
      projects.push_back({{"id", text}, {"title", "Title"}, {"team", "T" + text.substr(1, 2)}});
    }
    return FakeReply::json(projects);
  });
  testing::LogCapture log;
  auto result = lookup_mods_on_modrinth(access(), digests, cache_);
  ASSERT_FALSE(dropped.empty());
  ASSERT_LT(dropped.size(), digests.size());
  EXPECT_EQ(result.found.size(), digests.size() - dropped.size());
  EXPECT_EQ(result.ids.size(), result.found.size());
  for (int i = 0; i < 80; ++i) {
    bool failed = dropped.contains(fmt::format("P{:02}-{}", i, std::string(100, 'x')));
    EXPECT_EQ(result.found.contains(digests[i]), !failed) << i;
    EXPECT_EQ(result.ids.contains(digests[i]), !failed) << i;
  }
  size_t warnings = 0;
  for (const auto& r : log.records()) {
    warnings += r.message.starts_with("Failed to fetch Modrinth projects: ");
  }
  EXPECT_EQ(warnings, 1u);
}

// Files whose projects share a team: each team is asked for once, the teams side by side but no
// more than eight at once, and each file gets its own team's authors, in the team's order,
// whichever answer comes first.
TEST_F(Lookup, EachModrinthTeamIsAskedOnceAndItsAuthorsReachItsOwnFiles) {
  constexpr int kTeams = 12, kProjectsPerTeam = 2, kFilesPerProject = 2;
  auto team_of = [](int t) { return fmt::format("T{:02}", t); };
  // Names out of alphabetical order, so that an order made up on the way shows.
  auto members_of = [](int t) {
    return std::vector<std::string>{fmt::format("zed{}", t), fmt::format("amy{}", t)};
  };
  std::vector<std::string> digests;
  std::map<std::string, int> team_of_digest;
  for (int t = 0; t < kTeams; ++t) {
    for (int p = 0; p < kProjectsPerTeam; ++p) {
      for (int f = 0; f < kFilesPerProject; ++f) {
        digests.push_back(fmt::format("d{}-{}-{}", t, p, f));
        team_of_digest[digests.back()] = t;
        add_team_file(digests.back(), fmt::format("P{}-{}", t, p),
                      fmt::format("V{}-{}-{}", t, p, f), team_of(t), {});
      }
    }
  }
  // The first team asked answers only once eight team requests have arrived, so the others are
  // answered before it.
  std::mutex mutex;
  size_t arrived = 0;
  bool first_waited_for_eight = false;
  for (int t = 0; t < kTeams; ++t) {
    catalogue_->http().on("GET", "/modrinth-api/v2/team/" + team_of(t) + "/members",
                          [&, t](const testing::FakeRequest&) {
                            bool first = false;
                            {
                              std::lock_guard lock(mutex);
                              first = arrived++ == 0;
                            }
                            if (first) {
                              bool eight = testing::eventually([&] {
                                std::lock_guard lock(mutex);
                                return arrived >= 8;
                              });
                              std::lock_guard lock(mutex);
                              first_waited_for_eight = eight;
                            }
                            Json members = Json::array();
                            for (const auto& name : members_of(t))
                              members.push_back({{"user", {{"username", name}}}});
                            return FakeReply::json(members);
                          });
  }

  auto result = lookup_mods_on_modrinth(access(), digests, cache_);
  EXPECT_TRUE(first_waited_for_eight);
  EXPECT_LE(catalogue_->http().max_in_flight(), 8u);
  std::map<std::string, int> asked;
  for (const auto& r : catalogue_->requests_below("/modrinth-api/")) ++asked[r.target];
  ASSERT_EQ(asked.size(), static_cast<size_t>(kTeams));
  for (const auto& [target, times] : asked) EXPECT_EQ(times, 1) << target;
  ASSERT_EQ(result.found.size(), digests.size());
  for (const auto& [digest, t] : team_of_digest) {
    EXPECT_EQ(result.found.at(digest).authors, members_of(t)) << digest;
    EXPECT_EQ(cache_.at(digest).entry.authors, members_of(t)) << digest;
    EXPECT_TRUE(result.ids.at(digest)) << digest;
  }
}

// A stop while team requests are under way ends them, starts no other, and stores no entry
// without its authors: those files are left to be asked again.
TEST_F(Lookup, AStopDuringTheTeamRequestsAsksNoMoreAndLeavesTheirFilesUnidentified) {
  constexpr int kTeams = 20;
  std::vector<std::string> digests{"unknown"};
  for (int t = 0; t < kTeams; ++t) {
    digests.push_back(fmt::format("d{:02}", t));
    add_team_file(digests.back(), fmt::format("P{:02}", t), fmt::format("V{:02}", t),
                  fmt::format("T{:02}", t));
  }
  // Answers that would come only long after the test; the server's end cuts them short.
  FakeReply late = FakeReply::json(Json::array());
  late.delay = std::chrono::minutes(5);
  for (int t = 0; t < kTeams; ++t) {
    catalogue_->http().on("GET", fmt::format("/modrinth-api/v2/team/T{:02}/members", t), late);
  }

  testing::LogCapture log;
  std::stop_source stop;
  CatalogueAccess stoppable = access();
  stoppable.stop = stop.get_token();
  RemoteLookupResult result;
  std::jthread lookup([&] { result = lookup_mods_on_modrinth(stoppable, digests, cache_); });
  auto team_requests = [&] { return catalogue_->requests_below("/modrinth-api/").size(); };
  bool eight_under_way = testing::eventually([&] { return team_requests() >= 8; });
  stop.request_stop();
  lookup.join();

  EXPECT_TRUE(eight_under_way);
  EXPECT_EQ(team_requests(), 8u);
  EXPECT_TRUE(result.found.empty());
  EXPECT_TRUE(cache_.empty());
  EXPECT_EQ(result.ids, (ProjectIds{{"unknown", std::nullopt}}));
  for (const auto& r : log.records()) EXPECT_NE(r.target, "content::mods::remote") << r.message;
}

TEST_F(Lookup, CurseforgeEntriesComeFromTheMatchedFileAndItsMod) {
  restart_catalogue({.api_key = kKey, .mirror_without_curseforge = true});
  auto a = file("a.jar", "a"), c = file("c.jar", "c");
  // The same fingerprint: white space does not count. The later file is the one matched.
  auto twin1 = file("t1.jar", "x y"), twin2 = file("t2.jar", "xy\n");
  ASSERT_EQ(twin1.fingerprint, twin2.fingerprint);
  catalogue_->add_curseforge_file(a.fingerprint, {10,
                                                  20,
                                                  "Mod A",
                                                  "Summary",
                                                  "https://media.example/a.png",
                                                  {"m1", "m2"},
                                                  "a-1.0.jar",
                                                  "https://edge.example/a.jar",
                                                  {"1.20.1", "Forge"}});
  catalogue_->add_curseforge_file(twin1.fingerprint, {11, 21, "Twin", "", "", {}, "", "", {}});

  auto result = lookup_mods_on_curseforge(
      access(), {a.digest, twin1.digest, twin2.digest, c.digest}, paths_, cache_);
  RemoteCacheEntry expected{ContentPlatform::Curseforge,
                            "10",
                            "20",
                            "Mod A",
                            "Summary",
                            "https://media.example/a.png",
                            {"m1", "m2"},
                            "https://edge.example/a.jar",
                            "a-1.0.jar",
                            {},
                            {"1.20.1", "Forge"}};
  ASSERT_EQ(result.found.size(), 2u);
  EXPECT_EQ(result.found.at(a.digest), expected);
  EXPECT_EQ(result.found.at(twin2.digest).project_id, "11");
  EXPECT_EQ(result.ids, (ProjectIds{{a.digest, "10"},
                                    {twin1.digest, std::nullopt},
                                    {twin2.digest, "11"},
                                    {c.digest, std::nullopt}}));
  EXPECT_EQ(cache_.at(a.digest), (CachedRemoteEntry{kLookupNow, expected}));

  auto official = catalogue_->requests_below("/curseforge-api/");
  ASSERT_EQ(official.size(), 3u);
  EXPECT_EQ(official[0].target, "/curseforge-api/v1/fingerprints/432");
  std::vector<std::uint32_t> asked{a.fingerprint, twin1.fingerprint, c.fingerprint};
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(Json::parse(official[0].body), Json({{"fingerprints", asked}}));
  EXPECT_EQ(official[1].target, "/curseforge-api/v1/mods/10");
  EXPECT_EQ(official[2].target, "/curseforge-api/v1/mods/11");
  for (const auto& r : official) EXPECT_EQ(r.header("x-api-key"), kKey);
  auto mirrored = catalogue_->requests_below("/mirror/");
  EXPECT_EQ(mirrored.size(), 3u);
  for (const auto& r : mirrored) EXPECT_FALSE(r.header("x-api-key"));
}

// As on Modrinth: only a success that holds what was asked for is an answer.
TEST_F(Lookup, CurseforgeAnswersItCannotUse) {
  auto a = file("a.jar", "a");
  const std::string fingerprints = "/mirror/curseforge/v1/fingerprints/432";
  const std::string official_fingerprints = "/curseforge-api/v1/fingerprints/432";
  const std::string no_mod = "/mirror/curseforge/v1/mods/10";
  const std::string official_mod = "/curseforge-api/v1/mods/10";
  FakeReply dropped;
  dropped.drop = true;
  Json foreign = {
      {"data",
       {{"exactMatches",
         {{{"id", 10}, {"file", {{"id", 1}, {"modId", 10}, {"fileFingerprint", 1}}}}}}}}};
  FakeReply useless = FakeReply::json({{"data", nullptr}});
  struct Case {
    std::vector<std::pair<std::string, FakeReply>> scripts;
    const char* message;  // the warning's start; null for none
    bool ids;             // whether the lookup says which project the file is
  } cases[] = {
      // A file record of a fingerprint nobody asked about: an answer, without the file.
      {{{fingerprints, FakeReply::json(foreign)}}, nullptr, true},
      {{{fingerprints, FakeReply::json({{"data", {{"exactMatches", "none"}}}})}},
       "Failed to look up mods on CurseForge: the reply holds no \"data\"",
       false},
      {{{fingerprints, dropped}, {official_fingerprints, dropped}},
       "Failed to look up mods on CurseForge: ",
       false},
      {{{fingerprints, useless}, {official_fingerprints, FakeCatalogue::curseforge_busy()}},
       "Failed to look up mods on CurseForge: HTTP status client error (429 Too Many Requests)",
       false},
      {{{fingerprints, useless},
        {official_fingerprints, FakeReply::json({{"error", "unavailable"}}, 503)}},
       "Failed to look up mods on CurseForge: HTTP status server error (503 Service Unavailable)",
       false},
      {{{no_mod, useless}, {official_mod, dropped}}, "Failed to fetch CurseForge mod 10: ", false},
      {{{no_mod, useless}, {official_mod, FakeCatalogue::curseforge_busy()}},
       "Failed to fetch CurseForge mod 10: HTTP status client error (429 Too Many Requests)",
       false},
      {{{no_mod, useless}, {official_mod, FakeReply::json({{"error", "unavailable"}}, 502)}},
       "Failed to fetch CurseForge mod 10: HTTP status server error (502 Bad Gateway)",
       false},
      {{{no_mod, useless}, {official_mod, useless}},
       "Failed to fetch CurseForge mod 10: the reply holds no \"data\"",
       false},
  };
  for (const auto& c : cases) {
    restart_catalogue();
    catalogue_->add_curseforge_file(a.fingerprint, {10, 20, "Mod", "", "", {"m"}, "", "", {}});
    for (const auto& [path, reply] : c.scripts) catalogue_->refuse(path, reply);
    testing::LogCapture log;
    RemoteCache cache;
    auto result = lookup_mods_on_curseforge(access(), {a.digest}, paths_, cache);
    EXPECT_TRUE(result.found.empty());
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(result.ids, (c.ids ? ProjectIds{{a.digest, std::nullopt}} : ProjectIds{}))
        << c.scripts[0].first;
    std::vector<log::Record> records;
    for (auto& r : log.records()) {
      if (r.target == "content::mods::remote") records.push_back(std::move(r));
    }
    ASSERT_EQ(records.size(), c.message ? 1u : 0u) << c.scripts[0].first;
    if (c.message) {
      EXPECT_TRUE(records[0].message.starts_with(c.message)) << records[0].message;
    }

    catalogue_->lift_refusals();
    auto again = lookup_mods_on_curseforge(access(), {a.digest}, paths_, cache);
    EXPECT_EQ(again.ids, (ProjectIds{{a.digest, "10"}})) << c.scripts[0].first;
    EXPECT_EQ(cache.at(a.digest).entry.authors, std::vector<std::string>{"m"});
  }

  // A file that cannot be read is not asked about; with none left, nothing is sent.
  testing::LogCapture log;
  fs::remove(a.path);
  size_t sent = catalogue_->requests().size();
  auto result = lookup_mods_on_curseforge(access(), {a.digest}, paths_, cache_);
  EXPECT_TRUE(result.ids.empty());
  EXPECT_EQ(catalogue_->requests().size(), sent);
  EXPECT_EQ(log.count(log::Level::Warn, "content::mods::remote",
                      "Failed to fingerprint " + a.path.string() +
                          ": No such file or directory (os error 2)"),
            1u);
}

// The arrivals at the catalogues from the first one below `refused` on: the refused request and
// those after it.
std::vector<testing::FakeArrival> arrivals_from(const FakeCatalogue& catalogue,
                                                const std::string& refused) {
  auto arrivals = catalogue.arrivals();
  auto first = std::ranges::find_if(
      arrivals, [&](const testing::FakeArrival& a) { return a.target.starts_with(refused); });
  return {first, arrivals.end()};
}

// A busy catalogue's refusal with a Retry-After holds every later request of the lookup until
// the wait is over; the lookup then goes on, and only the refused request's files are left
// unidentified.
TEST_F(Lookup, NoRequestGoesOutBeforeABusyCataloguesRetryAfter) {
  // Modrinth: the first of two parts of the projects is refused.
  std::vector<std::string> digests;
  for (int i = 0; i < 80; ++i) {
    digests.push_back(fmt::format("d{:02}", i));
    add_team_file(digests.back(), fmt::format("P{:02}-{}", i, std::string(100, 'x')),
                  fmt::format("V{}", i), fmt::format("T{}", i));
  }
  const std::string projects = "/mirror/modrinth/v2/projects";
  catalogue_->refuse(projects, FakeCatalogue::modrinth_busy(1), 1);
  auto modrinth = lookup_mods_on_modrinth(access(), digests, cache_);

  auto held = arrivals_from(*catalogue_, projects);
  ASSERT_GT(held.size(), 2u);  // the second part and the teams came after
  for (size_t i = 1; i < held.size(); ++i) {
    EXPECT_GE(held[i].at - held[0].at, std::chrono::seconds(1)) << held[i].target;
  }
  EXPECT_FALSE(modrinth.found.empty());
  EXPECT_LT(modrinth.found.size(), digests.size());
  EXPECT_EQ(modrinth.ids.size(), modrinth.found.size());
  EXPECT_EQ(cache_.size(), modrinth.found.size());

  // CurseForge: the official API refuses the first of two mods.
  restart_catalogue({.api_key = kKey, .mirror_without_curseforge = true});
  auto a = file("a.jar", "a"), b = file("b.jar", "b");
  catalogue_->add_curseforge_file(a.fingerprint, {10, 20, "A", "", "", {}, "", "", {}});
  catalogue_->add_curseforge_file(b.fingerprint, {11, 21, "B", "", "", {}, "", "", {}});
  const std::string mods = "/curseforge-api/v1/mods/";
  catalogue_->refuse(mods, FakeCatalogue::curseforge_busy(1), 1);
  RemoteCache cache;
  auto curseforge = lookup_mods_on_curseforge(access(), {a.digest, b.digest}, paths_, cache);

  held = arrivals_from(*catalogue_, mods);
  ASSERT_EQ(held.size(), 3u);  // the other mod, from the mirror and then the official API
  for (size_t i = 1; i < held.size(); ++i) {
    EXPECT_GE(held[i].at - held[0].at, std::chrono::seconds(1)) << held[i].target;
  }
  ASSERT_EQ(curseforge.found.size(), 1u);
  std::string refused_digest = curseforge.found.contains(a.digest) ? b.digest : a.digest;
  EXPECT_FALSE(curseforge.ids.contains(refused_digest));
  EXPECT_FALSE(cache.contains(refused_digest));
}

// A Retry-After that reaches past the deadline ends the asking at once rather than overrunning
// it: nothing more goes to that catalogue, and the files not answered are left unidentified and
// out of the cache.
TEST_F(Lookup, ABusyWaitPastTheDeadlineEndsTheAsking) {
  auto a = file("a.jar", "a");
  constexpr int kHour = 3600;
  struct Case {
    const char* catalogue;
    std::string refused;
    FakeReply reply;
  } cases[] = {
      {"Modrinth", "/mirror/modrinth/v2/projects", FakeCatalogue::modrinth_busy(kHour)},
      {"Modrinth", "/modrinth-api/v2/team/", FakeCatalogue::modrinth_busy(kHour)},
      {"CurseForge", "/curseforge-api/v1/fingerprints/", FakeCatalogue::curseforge_busy(kHour)},
      {"CurseForge", "/curseforge-api/v1/mods/", FakeCatalogue::curseforge_busy(kHour)},
  };
  for (const auto& c : cases) {
    restart_catalogue({.api_key = kKey, .mirror_without_curseforge = true});
    add_team_file(a.digest, "P1", "V1", "T1");
    catalogue_->add_curseforge_file(a.fingerprint, {10, 20, "A", "", "", {}, "", "", {}});
    catalogue_->refuse(c.refused, c.reply);
    CatalogueAccess limited = access();
    // Far more than the lookup needs, far less than the catalogue's wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    limited.set_deadline(deadline);
    testing::LogCapture log;
    RemoteCache cache;
    auto look = [&] {
      return std::string_view(c.catalogue) == "Modrinth"
                 ? lookup_mods_on_modrinth(limited, {a.digest}, cache)
                 : lookup_mods_on_curseforge(limited, {a.digest}, paths_, cache);
    };
    auto result = look();
    EXPECT_LT(std::chrono::steady_clock::now(), deadline) << c.refused;
    EXPECT_EQ(arrivals_from(*catalogue_, c.refused).size(), 1u) << c.refused;
    EXPECT_TRUE(result.found.empty()) << c.refused;
    EXPECT_TRUE(result.ids.empty()) << c.refused;
    EXPECT_TRUE(cache.empty()) << c.refused;
    // Another lookup of the same listing meets the same end: it is told once.
    look();
    EXPECT_EQ(log.count(log::Level::Warn, "content::mods::remote",
                        fmt::format("Stopped asking {0} about mods: the listing's time is up or "
                                    "{0} asked to wait past it; the files left are asked next time",
                                    c.catalogue)),
              1u)
        << c.refused;
    // Once the deadline is gone, the catalogue is not asked at all.
    limited.set_deadline(std::chrono::steady_clock::now());
    size_t sent = catalogue_->requests().size();
    auto late = look();
    EXPECT_TRUE(late.ids.empty()) << c.refused;
    EXPECT_EQ(catalogue_->requests().size(), sent) << c.refused;
  }
}

}  // namespace
}  // namespace brask::content
