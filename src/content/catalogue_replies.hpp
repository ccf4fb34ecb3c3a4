#pragma once

// What the mod lookups take from the catalogues' replies, apart from the requests that fetch
// them: the projects a Modrinth version-files reply names, the projects and team members it then
// gets, the exact matches of a CurseForge fingerprints reply, and the cache entry made of each
// file. Replies are read as they come: values of the wrong kind count as absent.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "content/remote_entry.hpp"
#include "shared/json.hpp"

namespace brask::content {

// The text "project_id" of each version of a version-files reply (digest -> version), in the
// reply's order.
std::vector<std::string> modrinth_project_ids(const SortedJson& versions);

// The projects of a projects reply by their text "id"; of two with one id the later stays. Not
// an array: none.
std::map<std::string, SortedJson> modrinth_projects_by_id(SortedJson reply);

// The "username" of each member's "user" in a team-members reply.
std::vector<std::string> modrinth_team_authors(const SortedJson& members);

RemoteCacheEntry modrinth_entry(const SortedJson& version, const std::string& project_id,
                                const SortedJson& project, std::vector<std::string> authors);

// The team named by the project of each version of a version-files reply whose project is among
// `projects` and names its "team" (the versions that make an entry): digest -> team.
std::map<std::string, std::string> modrinth_version_teams(
    const SortedJson& versions, const std::map<std::string, SortedJson>& projects);

// Team id -> the team's authors.
using TeamAuthors = std::map<std::string, std::vector<std::string>>;

// The entry of each version of a version-files reply whose project is among `projects` and names
// a "team" that `authors` holds, with the team's authors: digest -> entry, in the reply's order.
std::vector<std::pair<std::string, RemoteCacheEntry>> modrinth_entries(
    const SortedJson& versions, const std::map<std::string, SortedJson>& projects,
    const TeamAuthors& authors);

// A file of a fingerprints reply that matches an asked fingerprint.
struct CurseforgeMatch {
  std::string digest;  // of the file whose fingerprint it matches
  std::int64_t mod_id = 0;
  const SortedJson* file = nullptr;  // inside the reply
};

// The exact matches of a fingerprints reply ("data"."exactMatches") whose file names an asked
// fingerprint (`fingerprints`: fingerprint -> digest) and a mod id, in the reply's order.
std::vector<CurseforgeMatch> curseforge_matches(
    const SortedJson& reply, const std::map<std::uint32_t, std::string>& fingerprints);

// `mod` is the mod reply's "data" (null when it has none).
RemoteCacheEntry curseforge_entry(const SortedJson& file, std::int64_t mod_id,
                                  const SortedJson& mod);

}  // namespace brask::content
