#include "content/mod_caches.hpp"
#include "content/remote_lookup.hpp"
#include "content/reply_values.hpp"
#include "http/catalogue.hpp"
#include "http/json_reply.hpp"
#include "http/url.hpp"
#include "log/log.hpp"
#include "modrinth/projects.hpp"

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
    log::warn(kRemoteLogTarget, kLookupFailed, url.error());
    return std::nullopt;
  }
  auto request = http::HttpRequest::post(*url)
                     .with_json(Json{{"algorithm", "sha512"}, {"hashes", digests}})
                     .with_stop(access.stop)
                     .with_max_body(http::kCatalogueReplyCap);
  auto response = http::http_client().send(request);
  if (!response) {
    log::warn(kRemoteLogTarget, kLookupFailed, response.error().message);
    return std::nullopt;
  }
  if (response->status >= 400 && response->status <= 499) return SortedJson::object();
  // A server error is no answer about the files.
  if (auto error = response->error_for_status()) {
    log::warn(kRemoteLogTarget, kLookupFailed, error->message);
    return std::nullopt;
  }
  auto value = http::read_json_reply(*response);
  if (!value || !value->is_object()) {
    log::warn(kRemoteLogTarget, kLookupFailed, http::http_decode_error(response->url).message);
    return std::nullopt;
  }
  return std::move(*value);
}

// The projects by id; nullopt after a logged failure.
std::optional<std::map<std::string, SortedJson>> fetch_projects(
    const CatalogueAccess& access, const std::vector<std::string>& ids) {
  auto reply = modrinth::get_multiple_projects(access.modrinth, ids, access.stop);
  if (!reply) {
    log::warn(kRemoteLogTarget, "Failed to fetch Modrinth projects: {}", reply.error().display());
    return std::nullopt;
  }
  std::map<std::string, SortedJson> projects;
  if (!reply->is_array()) return projects;
  for (auto& project : *reply) {
    if (auto id = text_member(project, "id")) projects.insert_or_assign(*id, std::move(project));
  }
  return projects;
}

std::vector<std::string> team_authors(const CatalogueAccess& access, const std::string& team) {
  std::vector<std::string> authors;
  auto members = modrinth::fetch_team_members(access.modrinth, team, access.stop);
  if (!members) {
    log::warn(kRemoteLogTarget, "Failed to fetch Modrinth team members: {}",
              members.error().display());
    return authors;
  }
  if (!members->is_array()) return authors;
  for (const auto& m : *members) {
    const SortedJson* user = member(m, "user");
    if (auto name = user ? text_member(*user, "username") : std::nullopt) authors.push_back(*name);
  }
  return authors;
}

RemoteCacheEntry modrinth_entry(const SortedJson& version, const std::string& project_id,
                                const SortedJson& project, std::vector<std::string> authors) {
  RemoteCacheEntry entry;
  entry.platform = ContentPlatform::Modrinth;
  entry.project_id = project_id;
  entry.version_id = text_member(version, "id");
  entry.name = text_member(project, "title").value_or("");
  entry.description = text_member(project, "description");
  entry.icon_url = text_member(project, "icon_url");
  entry.authors = std::move(authors);
  if (const SortedJson* files = member(version, "files");
      files && files->is_array() && !files->empty()) {
    entry.download_url = text_member(files->front(), "url");
  }
  entry.version_number = text_member(version, "version_number");
  entry.loaders = text_list(version, "loaders");
  entry.game_versions = text_list(version, "game_versions");
  return entry;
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

  std::vector<std::string> project_ids;
  for (const auto& [digest, version] : versions->items()) {
    if (auto id = text_member(version, "project_id")) project_ids.push_back(*id);
  }
  auto projects = fetch_projects(access, project_ids);
  if (!projects) {
    result.ids.clear();
    return result;
  }

  std::uint64_t now = access.clock();
  for (const auto& [digest, version] : versions->items()) {
    auto project_id = text_member(version, "project_id");
    if (!project_id) continue;
    auto project = projects->find(*project_id);
    if (project == projects->end()) continue;
    auto team = text_member(project->second, "team");
    if (!team) continue;
    result.add(digest,
               modrinth_entry(version, *project_id, project->second, team_authors(access, *team)),
               now, cache);
  }
  return result;
}

}  // namespace brask::content
