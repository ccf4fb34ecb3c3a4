// The catalogues' replies as the mod listing reads them: Modrinth's version files, projects and
// team members and CurseForge's fingerprint matches and mods, reduced to cache entries; the four
// mod caches of the cache folder (local.json, modrinth.json and curseforge.json, identity.json),
// which must write and read back the same; and the replies the catalogue commands hand to the
// interface as they came.
//
// Parser sources (for the coverage figure): src/content/catalogue_replies.cpp
//   src/content/reply_values.cpp src/content/remote_entry.cpp src/curseforge/request.cpp

#include "content/catalogue_replies.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "content/mod_caches.hpp"
#include "content/reply_values.hpp"
#include "curseforge/request.hpp"
#include "fuzz_target.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::fuzz::catalogue_replies_target {

using namespace brask::content;
using brask::SortedJson;
using brask::shared::read_json_text;

constexpr std::string_view kPartEnd = "\n--\n";

SortedJson reply(std::string_view text) {
  auto value = read_json_text<SortedJson>(text);
  return value ? std::move(*value) : SortedJson();
}

// A store as the caches write it, read again: it must be the same.
template <class Store>
void check_round_trip(const Store& store) {
  std::string written;
  try {
    written = brask::shared::to_json(store).dump();
  } catch (const brask::Json::exception&) {
    return;  // not UTF-8: the cache keeps its file
  }
  auto again = read_json_text<Store>(written);
  if (!again || *again != store) {
    std::fprintf(stderr, "a written mod cache does not read back the same:\n%s\n", written.c_str());
    std::abort();
  }
}

template <class Store>
void cache_file(std::string_view text) {
  if (auto store = read_json_text<Store>(text)) check_round_trip(*store);
}

// A lookup's replies, as `lookup_mods_on_modrinth` takes them: the version files, the projects
// they name, then the members of each project's team.
void modrinth_lookup(brask::fuzz::InputParts& input) {
  auto versions = reply(input.next(kPartEnd));
  auto projects = modrinth_projects_by_id(reply(input.next(kPartEnd)));
  auto authors = modrinth_team_authors(reply(input.rest()));
  (void)modrinth_project_ids(versions);
  RemoteLookupResult result;
  RemoteCache cache;
  TeamAuthors teams;
  for (const auto& [digest, team] : modrinth_version_teams(versions, projects)) {
    teams.insert_or_assign(team, authors);
  }
  auto entries = modrinth_entries(versions, projects, teams);
  for (auto& [digest, entry] : entries) result.add(digest, std::move(entry), 1, cache);
  check_round_trip(cache);
}

// The fingerprints reply and one mod reply, the asked fingerprints those of the seeds.
void curseforge_lookup(brask::fuzz::InputParts& input) {
  static const std::map<std::uint32_t, std::string> kAsked = {
      {0, "00"}, {1234567890, "aa"}, {2863311530, "bb"}, {4294967295, "cc"}};
  auto matches_reply = reply(input.next(kPartEnd));
  auto mod_reply = reply(input.rest());
  (void)brask::curseforge::is_useful_mirror_reply(matches_reply);
  (void)brask::curseforge::is_useful_mirror_reply(mod_reply);
  const SortedJson* mod = member(mod_reply, "data");
  RemoteLookupResult result;
  RemoteCache cache;
  for (const auto& match : curseforge_matches(matches_reply, kAsked)) {
    result.add(match.digest, curseforge_entry(*match.file, match.mod_id, mod ? *mod : SortedJson()),
               1, cache);
  }
  check_round_trip(cache);
}

// A reply handed on as it came: the interface gets it as JSON text.
void handed_on(std::string_view text) {
  auto value = read_json_text<SortedJson>(text);
  if (!value) return;
  (void)brask::curseforge::is_useful_mirror_reply(*value);
  (void)brask::Json(*value).dump(-1, ' ', true, brask::Json::error_handler_t::replace);
}

// The input: a byte choosing the reply or file, then its text; a lookup's replies are separated
// by lines "--".
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  switch (input.choice() % 6) {
    case 0:
      modrinth_lookup(input);
      break;
    case 1:
      curseforge_lookup(input);
      break;
    case 2:
      cache_file<LocalCache>(input.rest());
      break;
    case 3:
      cache_file<RemoteCache>(input.rest());
      break;
    case 4:
      cache_file<IdentityCache>(input.rest());
      break;
    default:
      handed_on(input.rest());
      break;
  }
  return 0;
}

}  // namespace brask::fuzz::catalogue_replies_target

BRASK_FUZZ_TARGET(catalogue_replies);
