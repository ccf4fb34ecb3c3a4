// The mod listing end to end: files of a mods folder, the local mod cache and the catalogues.
#include "content/mod_listing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "content/installed_check.hpp"
#include "content/mod_caches.hpp"
#include "http/endpoints.hpp"
#include "support/fake_catalogue.hpp"
#include "support/jar_builder.hpp"
#include "support/log_capture.hpp"
#include "support/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::content {
namespace {

namespace fs = std::filesystem;
using testing::FakeCatalogue;
using testing::inode;
using testing::JarBuilder;

// A one-file Fabric jar whose display name is "Mod <id>", so records can be told apart by name.
// The doubled braces are fmt's escape for literal JSON braces.
std::string listing_jar(const std::string& id) {
  return JarBuilder()
      .add("fabric.mod.json",
           fmt::format(R"({{"schemaVersion":1,"id":"{0}","version":"1.0","name":"Mod {0}"}})", id))
      .bytes();
}

// The metadata entry exists but its JSON stops after the first member. The jar is therefore
// recognised as a Fabric mod whose metadata cannot be parsed.
std::string broken_jar() {
  return JarBuilder().add("fabric.mod.json", "{\"schemaVersion\":1,").bytes();
}

// Each test gets a fresh temporary tree, a proxy-free environment, a log capture and its own fake
// catalogue. now_ is the clock the listing reads, so tests age cache entries by advancing it.
class ModListing : public ::testing::Test {
 protected:
  // The mods folder is created on first use only, so a test that never calls put lists a missing
  // folder.
  void put(const std::string& name, const std::string& bytes) {
    fs::create_directories(mods_);
    testing::write_text(mods_ / name, bytes);
  }
  // The access is rebuilt on each call, so a changed cache_ or a new now_ takes effect on the next
  // listing. The clock lambda captures this and reads now_ when called, not when built.
  std::vector<ResolvedMod> list() {
    CatalogueAccess access{{catalogue_.endpoint("catalogue_mirror") + "/modrinth",
                            catalogue_.endpoint("modrinth_api")},
                           {catalogue_.endpoint("catalogue_mirror") + "/curseforge",
                            catalogue_.endpoint("curseforge_api"), ""},
                           {},
                           [this] { return now_; }};
    return resolve_instance_mods(mods_, cache_, access);
  }
  // starts_with yields 0 or 1. The sum is the number of parse warnings seen so far.
  size_t parse_warnings() const {
    size_t n = 0;
    for (const auto& r : log_.records()) n += r.message.starts_with("Failed to parse mod ");
    return n;
  }

  // Members are built in declaration order: proxies are cleared before the fake catalogue starts,
  // and dir_ exists before mods_ and cache_ are derived from it.
  testing::ScopedEnv env_{testing::ScopedEnv::without_proxies()};
  testing::TempDir dir_;
  testing::LogCapture log_;
  fs::path mods_ = dir_ / "instance" / "mods";
  fs::path cache_ = dir_ / "cache" / "mods";
  FakeCatalogue catalogue_;
  std::uint64_t now_ = 1'700'000'000;
};

// A missing mods folder still creates the cache folder but writes no local.json. A text file and a
// directory named like a jar add nothing, twice over, and are not logged.
TEST_F(ModListing, NoModsFolderAndNoModFilesListNothing) {
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(fs::is_directory(cache_));
  EXPECT_FALSE(fs::exists(cache_ / "local.json"));

  put("notes.txt", "not a mod");
  fs::create_directories(mods_ / "folder.jar");
  for (int round = 0; round < 2; ++round) EXPECT_TRUE(list().empty());
  EXPECT_FALSE(fs::exists(cache_ / "local.json"));
  EXPECT_TRUE(log_.records().empty());
}

// Falling back to the file name leaves every metadata field empty and gives loader Unknown.
TEST_F(ModListing, ABrokenJarIsListedByItsFileNameOnceParsed) {
  put("broken.jar", broken_jar());
  auto mods = list();
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].name, "broken.jar");
  EXPECT_EQ(mods[0].loader, ModFileLoader::Unknown);
  EXPECT_EQ(mods[0].path, mods_ / "broken.jar");
  EXPECT_TRUE(mods[0].authors.empty());
  EXPECT_FALSE(mods[0].description || mods[0].version || mods[0].icon || mods[0].source);
  EXPECT_EQ(parse_warnings(), 1u);

  // Served from local.json from now on, without a new message.
  EXPECT_EQ(list(), mods);
  EXPECT_EQ(parse_warnings(), 1u);
  // One entry in local.json, and no second warning, show the second listing took the record from
  // the cache instead of reading the jar again.
  EXPECT_EQ(load_local_cache(cache_).size(), 1u);
}

TEST_F(ModListing, AFileWhoseNameIsNoTextIsSkippedAndTheOthersListed) {
  put("a.jar", listing_jar("a"));
  // The literal is split because b, a and d are hex digits: "\xfebad.jar" would read them into the
  // escape.
  put("\xff\xfe"
      "bad.jar",
      listing_jar("bad"));
  put("b.jar", listing_jar("b"));
  auto mods = list();
  ASSERT_EQ(mods.size(), 2u);
  std::vector<std::string> names = {mods[0].name, mods[1].name};
  // Sorted because the listing follows the file system's order. The skipped name is logged with
  // U+FFFD in place of the invalid bytes.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Mod a", "Mod b"}));
  size_t skipped = 0;
  for (const auto& r : log_.records()) {
    skipped += r.message.starts_with("Skipped the mod file ") &&
               r.message.find("\uFFFD") != std::string::npos &&
               r.message.ends_with("bad.jar: its name is not valid UTF-8");
  }
  EXPECT_EQ(skipped, 1u);
  EXPECT_TRUE(resolved_mods_to_json(mods));
}

TEST_F(ModListing, TheFileNameSwitchesAModOffWithoutANewReading) {
  put("a.jar", listing_jar("a"));
  auto before = list();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_FALSE(before[0].disabled);
  // The test treats an unchanged inode of local.json as proof that the rename did not rewrite the
  // cache.
  ino_t local = inode(cache_ / "local.json");

  fs::rename(mods_ / "a.jar", mods_ / "a.jar.disabled");
  auto after = list();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].disabled);
  EXPECT_EQ(after[0].path, mods_ / "a.jar.disabled");
  EXPECT_EQ(after[0].name, "Mod a");
  EXPECT_EQ(inode(cache_ / "local.json"), local);

  fs::rename(mods_ / "a.jar.disabled", mods_ / "a.jar.DISABLED");
  // The suffix is matched case-sensitively: ".DISABLED" leaves the mod enabled.
  EXPECT_FALSE(list().at(0).disabled);
}

// copy.jar holds the same content as m3.jar, yet both files are listed. Many files, hashed side by
// side, must still come back in collect_regular_files order.
TEST_F(ModListing, EveryCopyIsListedInFolderOrder) {
  for (int i = 0; i < 24; ++i) put(fmt::format("m{}.jar", i), listing_jar(fmt::format("m{}", i)));
  put("copy.jar", listing_jar("m3"));
  auto mods = list();
  auto files = collect_regular_files(mods_);
  ASSERT_EQ(mods.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(mods[i].path, files[i]);
  size_t copies = 0;
  for (const auto& mod : mods) copies += mod.name == "Mod m3";
  EXPECT_EQ(copies, 2u);
}

TEST_F(ModListing, TheLocalCacheAnswersForKnownContent) {
  put("a.jar", listing_jar("a"));
  put("b.jar", listing_jar("b"));
  std::string a = *hash_file_sha512(mods_ / "a.jar");
  // A stored empty list: the file contributes nothing and is not read again.
  fs::create_directories(cache_);
  // local.json maps each SHA-512 hex digest to an object whose "mods" array lists that file's
  // records.
  testing::write_text(cache_ / "local.json", "{\"" + a + "\":{\"mods\":[]}}");
  auto mods = list();
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].name, "Mod b");
  EXPECT_TRUE(load_local_cache(cache_).at(a).mods.empty());

  // A damaged cache is kept aside and replaced by the current files' entries.
  testing::write_text(cache_ / "local.json", "{\"" + a + "\":");
  // A truncated cache does not stop the listing: both files are read afresh and the cache holds
  // two entries again.
  EXPECT_EQ(list().size(), 2u);
  EXPECT_EQ(load_local_cache(cache_).size(), 2u);
  // Exactly one "local.json.corrupt-" copy must be left next to the new cache.
  size_t kept = 0;
  for (const auto& e : fs::directory_iterator(cache_)) {
    kept += e.path().filename().string().starts_with("local.json.corrupt-");
  }
  EXPECT_EQ(kept, 1u);
}

// A regular file at the cache path makes creating the folder fail. The listing is then empty, with
// a single log record.
TEST_F(ModListing, WithoutACacheFolderNothingIsListed) {
  put("a.jar", listing_jar("a"));
  fs::create_directories(cache_.parent_path());
  testing::write_text(cache_, "a file in the way");
  EXPECT_TRUE(list().empty());
  auto records = log_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "content::mods::remote");
  EXPECT_TRUE(records[0].message.starts_with("Failed to create mod cache directory: "))
      << records[0].message;
}

TEST_F(ModListing, CatalogueDataReachesEveryRecordOfAFile) {
  put("broken.jar", broken_jar());
  std::string digest = *hash_file_sha512(mods_ / "broken.jar");
  // P and V come back as source_id and version_id, Catalogued as the name, 3.1 as the version and
  // someone as the only author. The loader list {"neoforge"} becomes ModFileLoader::Forge.
  catalogue_.add_modrinth_file(digest, {"P",
                                        "V",
                                        "Catalogued",
                                        "About",
                                        "https://cdn.example/i.png",
                                        "T",
                                        {"someone"},
                                        "3.1",
                                        {"neoforge"},
                                        {"1.21"},
                                        ""});
  auto mods = list();
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].name, "Catalogued");
  EXPECT_EQ(mods[0].loader, ModFileLoader::Forge);
  EXPECT_EQ(mods[0].version, "3.1");
  EXPECT_EQ(mods[0].source, ContentPlatform::Modrinth);
  EXPECT_EQ(mods[0].source_id, "P");
  EXPECT_EQ(mods[0].version_id, "V");
  EXPECT_EQ(mods[0].authors, (std::vector<ResolvedAuthorInfo>{{"someone", std::nullopt}}));
  // local.json keeps what the file itself said.
  EXPECT_EQ(load_local_cache(cache_).at(digest).mods.at(0).name, "broken.jar");
}

// A busy Modrinth's refusal (429 with its JSON error body) of the projects or of a team is no
// answer: the listing shows the file as it is and caches nothing for it, and the next listing,
// once the limit lifts, identifies it with its authors. A refusal once the entry is a day old
// leaves what identity.json knows, so the file is still found installed.
TEST_F(ModListing, ABusyModrinthsRefusalIsAskedAgainByTheNextListing) {
  put("a.jar", listing_jar("a"));
  std::string digest = *hash_file_sha512(mods_ / "a.jar");
  catalogue_.add_modrinth_file(digest,
                               {"P", "V", "Catalogued", "", "", "T", {"someone"}, "1", {}, {}, ""});
  const std::vector<ResolvedAuthorInfo> authors{{"someone", std::nullopt}};
  int round = 0;
  // Each round refuses a different request and uses a fresh cache folder, so the previous round's
  // caches cannot answer.
  for (const char* refused : {"/mirror/modrinth/v2/projects", "/modrinth-api/v2/team/T/"}) {
    cache_ = dir_ / fmt::format("cache{}", round++) / "mods";
    // With a count of 1, the refusal is used up by the first listing, as the successful next
    // listing shows.
    catalogue_.refuse(refused, FakeCatalogue::modrinth_busy(), 1);
    auto refused_listing = list();
    ASSERT_EQ(refused_listing.size(), 1u) << refused;
    EXPECT_EQ(refused_listing[0].source, std::nullopt) << refused;
    EXPECT_TRUE(refused_listing[0].authors.empty()) << refused;
    EXPECT_FALSE(load_remote_cache(cache_, kModrinthCacheFile).contains(digest)) << refused;
    EXPECT_FALSE(load_identity_cache(cache_)[digest].modrinth) << refused;

    auto next = list();
    ASSERT_EQ(next.size(), 1u) << refused;
    EXPECT_EQ(next[0].source, ContentPlatform::Modrinth) << refused;
    EXPECT_EQ(next[0].authors, authors) << refused;

    // Ageing the entry by its full lifetime makes the next listing ask Modrinth again, and that
    // request is refused once more.
    now_ += kRemoteEntryLifetime;
    catalogue_.refuse(refused, FakeCatalogue::modrinth_busy(), 1);
    list();
    EXPECT_EQ(load_identity_cache(cache_)[digest].modrinth, "P") << refused;
    CatalogueAccess access{{catalogue_.endpoint("catalogue_mirror") + "/modrinth",
                            catalogue_.endpoint("modrinth_api")},
                           {},
                           {},
                           [this] { return now_; }};
    EXPECT_TRUE(
        check_mod_installed(mods_, cache_, ContentPlatform::Modrinth, "P", access).installed)
        << refused;
  }
}

TEST_F(ModListing, AReListingWithinADayAsksNothingOfCataloguesThatKnowEveryFile) {
  testing::FakeCatalogueOptions options;
  options.know_every_file = true;
  testing::FakeCatalogue all(options);
  for (int i = 0; i < 5; ++i) put(fmt::format("m{}.jar", i), listing_jar(fmt::format("m{}", i)));
  CatalogueAccess access{
      {all.endpoint("catalogue_mirror") + "/modrinth", all.endpoint("modrinth_api")},
      {all.endpoint("catalogue_mirror") + "/curseforge", all.endpoint("curseforge_api"), ""},
      {},
      [this] { return now_; }};
  // The first answer for a file comes from whichever catalogue answers first; from then on the
  // file is known to both, and Modrinth's entry serves.
  EXPECT_EQ(resolve_instance_mods(mods_, cache_, access).size(), 5u);
  size_t sent = all.requests().size();
  EXPECT_GT(sent, 0u);
  // One second short of 86,400, so every remote entry is still fresh and no request may be sent.
  now_ += 86'399;
  auto again = resolve_instance_mods(mods_, cache_, access);
  EXPECT_EQ(all.requests().size(), sent);
  ASSERT_EQ(again.size(), 5u);
  for (const auto& mod : again) EXPECT_EQ(mod.source, ContentPlatform::Modrinth) << mod.name;
}

// A folder of a thousand mods known on Modrinth names more projects than one request's address
// holds: every one is identified all the same, and so found installed. Their projects share a
// few dozen teams, each asked for once, whose authors reach every mod of theirs.
TEST_F(ModListing, AThousandModsAreIdentifiedOnModrinth) {
  constexpr int kMods = 1000, kTeams = 40;
  // Mod 57 belongs to team "T17" and has authors "maker" and "helper17", so 40 teams are shared by
  // 1000 projects.
  auto team_of = [](int mod) { return fmt::format("T{:02}", mod % kTeams); };
  auto authors_of = [](int mod) {
    return std::vector<ResolvedAuthorInfo>{
        {"maker", std::nullopt}, {fmt::format("helper{:02}", mod % kTeams), std::nullopt}};
  };
  for (int i = 0; i < kMods; ++i) {
    auto name = fmt::format("m{:04}.jar", i);
    put(name, listing_jar(fmt::format("m{:04}", i)));
    auto id = fmt::format("P{:04}", i);
    catalogue_.add_modrinth_file(*hash_file_sha512(mods_ / name),
                                 {id,
                                  "V" + id,
                                  "Mod " + id,
                                  "",
                                  "",
                                  team_of(i),
                                  {"maker", fmt::format("helper{:02}", i % kTeams)},
                                  "1.0",
                                  {},
                                  {},
                                  ""});
  }
  auto mods = list();
  ASSERT_EQ(mods.size(), static_cast<size_t>(kMods));
  for (const auto& mod : mods) {
    auto file = mod.path.filename().string();
    EXPECT_EQ(mod.source, ContentPlatform::Modrinth) << file;
    // "m0999.jar".substr(1, 4) is "0999", so the expected project is "P0999".
    EXPECT_EQ(mod.source_id, "P" + file.substr(1, 4)) << file;
    EXPECT_EQ(mod.authors, authors_of(std::stoi(file.substr(1, 4)))) << file;
  }
  std::map<std::string, int> team_requests;
  // Every request under /modrinth-api/ is counted by target. Forty targets, each seen once, mean
  // each team was asked exactly once.
  for (const auto& r : catalogue_.requests_below("/modrinth-api/")) ++team_requests[r.target];
  EXPECT_EQ(team_requests.size(), static_cast<size_t>(kTeams));
  for (const auto& [target, times] : team_requests) EXPECT_EQ(times, 1) << target;
  CatalogueAccess access{
      {catalogue_.endpoint("catalogue_mirror") + "/modrinth", catalogue_.endpoint("modrinth_api")},
      {},
      {},
      [this] { return now_; }};
  auto installed = check_mod_installed(mods_, cache_, ContentPlatform::Modrinth, "P0999", access);
  EXPECT_TRUE(installed.installed);
  ASSERT_EQ(installed.mods.size(), 1u);
  EXPECT_EQ(installed.mods[0].path, mods_ / "m0999.jar");
}

// The fake catalogues as a program, found through the settings as the launcher finds them: the
// key goes to the official CurseForge API alone.
TEST_F(ModListing, TheCataloguesOfTheSettingsFileGetTheKeyOnlyWhereItBelongs) {
  auto root = dir_ / "data";
  auto requests = dir_ / "requests.jsonl";
  const std::string key = "$2a$10$settingskey0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";
  // The fake catalogue runs as its own process, writes its endpoints into root, logs each request
  // as a JSON line and stays up until its input is closed.
  testing::ChildProcess program(
      {BRASK_FAKE_CATALOGUE, "--know-every-file", "--api-key", key, "--mirror-without-curseforge",
       "--endpoints-into", root.string(), "--request-log", requests.string(), "--until-eof"},
      {});
  auto line =
      program.wait_for_line([](const std::string&) { return true; }, std::chrono::seconds(60));
  ASSERT_TRUE(line) << program.err();
  put("a.jar", listing_jar("a"));
  // Later endpoint lookups are pointed at a file that is never created, away from this program.
  http::set_endpoints_file(root / "endpoints.json");
  auto mods = resolve_instance_mods(mods_, cache_, CatalogueAccess::from_settings());
  http::set_endpoints_file(dir_ / "none.json");
  // Closing input ends the program because of --until-eof. Its exit code must be 0.
  program.close_input();
  ASSERT_EQ(program.wait(), 0) << program.err();

  ASSERT_EQ(mods.size(), 1u);
  EXPECT_TRUE(mods[0].source);
  size_t official = 0, mirrored = 0;
  std::istringstream lines(testing::read_text(requests));
  for (std::string text; std::getline(lines, text);) {
    Json r = Json::parse(text);
    std::optional<std::string> sent_key;
    for (const auto& header : r["headers"]) {
      // The header name is matched in both spellings the log may carry.
      if (header[0] == "x-api-key" || header[0] == "X-Api-Key") sent_key = header[1];
    }
    std::string path = r["path"];
    EXPECT_TRUE(path.starts_with("/mirror/") || path.starts_with("/modrinth-api/") ||
                path.starts_with("/curseforge-api/"))
        << path;
    // Only requests to the official CurseForge API may carry the key. Mirror and Modrinth requests
    // must have none, and both kinds must occur.
    if (path.starts_with("/curseforge-api/")) {
      ++official;
      EXPECT_EQ(sent_key, key) << path;
    } else {
      mirrored += path.starts_with("/mirror/");
      EXPECT_FALSE(sent_key) << path;
    }
  }
  EXPECT_GT(official, 0u);
  EXPECT_GT(mirrored, 0u);
}

}  // namespace
}  // namespace brask::content
