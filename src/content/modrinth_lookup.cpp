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
#include "shared/bounded_parallel.hpp"

namespace brask::content {
namespace {

constexpr std::string_view kLookupFailed = "Failed to look up mods on Modrinth: {}";

// The version-files reply: each asked digest the catalogue knows, with its version record.
// nullopt after a logged failure; an empty object when the catalogue knows none or refused the
// request (status 400 to 499).
std::optional<SortedJson> fetch_versions(const CatalogueAccess& access,
                                         const std::vector<std::string>& digests) {
  auto url = http::with_path_segments(access.modrinth.mirror_base, {"v2", "version_files"});
  if (!url) {
    log::warn(log_targets::kInstalledMods, kLookupFailed, url.error());
    return std::nullopt;
  }
  auto request = http::HttpRequest::post(*url)
                     .with_json(Json{{"algorithm", "sha512"}, {"hashes", digests}})
                     .with_stop(access.stop);
  auto response = http::send_for_text(std::move(request), http::kCatalogueReply);
  if (!response) {
    log::warn(log_targets::kInstalledMods, kLookupFailed, response.error().message);
    return std::nullopt;
  }
  if (response->status >= 400 && response->status <= 499) return SortedJson::object();
  // A server error is no answer about the files.
  if (auto error = response->error_for_status()) {
    log::warn(log_targets::kInstalledMods, kLookupFailed, error->message);
    return std::nullopt;
  }
  auto value = http::read_json_reply(*response);
  if (!value || !value->is_object()) {
    log::warn(log_targets::kInstalledMods, kLookupFailed,
              http::http_decode_error(response->url).message);
    return std::nullopt;
  }
  return std::move(*value);
}

// The projects by id, and the ids of the parts that failed (logged), which say nothing about
// their files.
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
  for (auto& part : modrinth::get_projects_in_parts(access.modrinth, unique, access.stop)) {
    if (!part.reply) {
      log::warn(log_targets::kInstalledMods, "Failed to fetch Modrinth projects: {}",
                part.reply.error().display());
      fetched.unanswered.insert(part.ids.begin(), part.ids.end());
      continue;
    }
    answered = true;
    fetched.by_id.merge(modrinth_projects_by_id(std::move(*part.reply)));
  }
  if (!answered) return std::nullopt;
  return fetched;
}

// Team requests go to the official API side by side, this many at once: a listing of a thousand
// mods would otherwise wait on a thousand answers one after another.
constexpr std::size_t kTeamRequestsAtOnce = 8;

// A team's authors; none when the lookup was stopped before the team was answered.
struct AskedTeam {
  std::string team;
  std::optional<std::vector<std::string>> authors;
};

AskedTeam ask_team(const CatalogueAccess& access, std::string team) {
  if (access.stop.stop_requested()) return {std::move(team), std::nullopt};
  auto members = modrinth::fetch_team_members(access.modrinth, team, access.stop);
  if (members) return {std::move(team), modrinth_team_authors(*members)};
  // A request cut short by the stop says nothing about the team.
  if (access.stop.stop_requested()) return {std::move(team), std::nullopt};
  log::warn(log_targets::kInstalledMods, "Failed to fetch Modrinth team members: {}",
            members.error().display());
  return {std::move(team), std::vector<std::string>{}};
}

// The authors of each of `teams` (digest -> team), each distinct team asked once. A team whose
// request failed has no authors; one left unanswered because the lookup was stopped is absent.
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
  if (!versions) return result;
  for (const auto& digest : digests) result.ids[digest] = std::nullopt;
  if (versions->empty()) return result;

  auto projects = fetch_projects(access, modrinth_project_ids(*versions));
  if (!projects) {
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
  // Nor is a file whose team went unanswered: the lookup was stopped.
  for (const auto& [digest, team] : teams) {
    if (!authors.contains(team)) result.ids.erase(digest);
  }

  std::uint64_t now = access.clock();
  auto entries = modrinth_entries(*versions, projects->by_id, authors);
  for (auto& [digest, entry] : entries) result.add(digest, std::move(entry), now, cache);
  return result;
}

}  // namespace brask::content
