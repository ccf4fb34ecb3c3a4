#include <cstddef>
#include <map>
#include <optional>
#include <set>

#include "content/catalogue_replies.hpp"
#include "content/log_targets.hpp"
#include "content/mod_caches.hpp"
#include "content/remote_lookup.hpp"
#include "content/reply_values.hpp"
#include "http/catalogue.hpp"
#include "http/url.hpp"
#include "log/log.hpp"
#include "modrinth/projects.hpp"
#include "modrinth/team.hpp"
#include "shared/bounded_parallel.hpp"

namespace brask::content {
namespace {

constexpr std::string_view kLookupFailed = "Failed to look up mods on Modrinth: {}";

// A request's reply when it is a success of the kind `expected` (an object, an array).
LookupReply ask_modrinth(const CatalogueAccess& access,
                         std::expected<http::HttpRequest, modrinth::ModrinthError> request,
                         SortedJson::value_t expected) {
  if (!request) return std::unexpected(request.error().display());
  std::string url = request->url;
  auto reply = access.modrinth_pace->ask(std::move(*request), access.stop);
  if (!reply) return unanswered(access, reply.error());
  if (reply->type() != expected) return std::unexpected(http::http_decode_error(url).message);
  return std::move(*reply);
}

// The version-files reply: each asked digest the catalogue knows, with its version record.
// nullopt when the catalogue did not answer (logged).
std::optional<SortedJson> fetch_versions(const CatalogueAccess& access,
                                         const std::vector<std::string>& digests) {
  auto url = http::with_path_segments(access.modrinth.mirror_base, {"v2", "version_files"});
  if (!url) {
    log::warn(log_targets::kInstalledMods, kLookupFailed, url.error());
    return std::nullopt;
  }
  auto request =
      http::HttpRequest::post(*url).with_json(Json{{"algorithm", "sha512"}, {"hashes", digests}});
  auto versions = ask_modrinth(access, std::move(request), SortedJson::value_t::object);
  if (versions) return std::move(*versions);
  if (versions.error()) log::warn(log_targets::kInstalledMods, kLookupFailed, *versions.error());
  return std::nullopt;
}

// The projects by id, and the ids of the parts that went unanswered (logged), which say nothing
// about their files.
struct FetchedProjects {
  std::map<std::string, SortedJson> by_id;
  std::set<std::string> unanswered;
};

// nullopt when no part was answered.
std::optional<FetchedProjects> fetch_projects(const CatalogueAccess& access,
                                              const std::vector<std::string>& ids) {
  FetchedProjects fetched;
  bool answered = false;
  // Files of one project name it once each; it is asked for once.
  std::vector<std::string> unique;
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    if (seen.insert(id).second) unique.push_back(id);
  }
  for (auto& part : modrinth::project_id_parts(unique)) {
    auto projects = ask_modrinth(access, modrinth::projects_part_request(access.modrinth, part),
                                 SortedJson::value_t::array);
    if (!projects) {
      if (projects.error()) {
        log::warn(log_targets::kInstalledMods, "Failed to fetch Modrinth projects: {}",
                  *projects.error());
      }
      fetched.unanswered.insert(part.begin(), part.end());
      continue;
    }
    answered = true;
    fetched.by_id.merge(modrinth_projects_by_id(std::move(*projects)));
  }
  if (!answered) return std::nullopt;
  return fetched;
}

// Team requests go to the official API side by side, this many at once: a listing of a thousand
// mods would otherwise wait on a thousand answers one after another.
constexpr std::size_t kTeamRequestsAtOnce = 8;

// A team's authors; none when the team went unanswered.
struct AskedTeam {
  std::string team;
  std::optional<std::vector<std::string>> authors;
};

AskedTeam ask_team(const CatalogueAccess& access, std::string team) {
  auto members = ask_modrinth(access, modrinth::team_members_request(access.modrinth, team),
                              SortedJson::value_t::array);
  if (members) return {std::move(team), modrinth_team_authors(*members)};
  if (members.error()) {
    log::warn(log_targets::kInstalledMods, "Failed to fetch Modrinth team members: {}",
              *members.error());
  }
  return {std::move(team), std::nullopt};
}

// The authors of each of `teams` (digest -> team), each distinct team asked once. A team that
// went unanswered is absent: its files are not stored without their authors.
TeamAuthors fetch_team_authors(const CatalogueAccess& access,
                               const std::map<std::string, std::string>& teams) {
  std::set<std::string> distinct;
  for (const auto& [digest, team] : teams) distinct.insert(team);
  auto asked = shared::map_as_completed(
      std::vector<std::string>(distinct.begin(), distinct.end()), kTeamRequestsAtOnce,
      [&](std::string team) { return ask_team(access, std::move(team)); });
  TeamAuthors authors;
  for (auto& [team, names] : asked) {
    if (names) authors.emplace(std::move(team), std::move(*names));
  }
  return authors;
}

}  // namespace

RemoteLookupResult lookup_mods_on_modrinth(const CatalogueAccess& access,
                                           const std::vector<std::string>& digests,
                                           RemoteCache& cache) {
  RemoteLookupResult result;
  if (digests.empty()) return result;
  auto versions = fetch_versions(access, digests);
  if (!versions) {
    warn_if_ran_out(access, *access.modrinth_pace, "Modrinth");
    return result;
  }
  for (const auto& digest : digests) result.ids[digest] = std::nullopt;
  if (versions->empty()) return result;

  auto projects = fetch_projects(access, modrinth_project_ids(*versions));
  if (!projects) {
    warn_if_ran_out(access, *access.modrinth_pace, "Modrinth");
    result.ids.clear();
    return result;
  }
  // A file whose project was in a part that failed is not known to be on Modrinth or not.
  for (const auto& [digest, version] : versions->items()) {
    auto project = text_member(version, "project_id");
    if (project && projects->unanswered.contains(*project)) result.ids.erase(digest);
  }

  auto teams = modrinth_version_teams(*versions, projects->by_id);
  auto authors = fetch_team_authors(access, teams);
  // Nor is a file whose team went unanswered.
  for (const auto& [digest, team] : teams) {
    if (!authors.contains(team)) result.ids.erase(digest);
  }
  warn_if_ran_out(access, *access.modrinth_pace, "Modrinth");

  std::uint64_t now = access.clock();
  auto entries = modrinth_entries(*versions, projects->by_id, authors);
  for (auto& [digest, entry] : entries) result.add(digest, std::move(entry), now, cache);
  return result;
}

}  // namespace brask::content
