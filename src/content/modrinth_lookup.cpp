#include "content/catalogue_replies.hpp"
#include "content/log_targets.hpp"
#include "content/mod_caches.hpp"
#include "content/remote_lookup.hpp"
#include "http/catalogue.hpp"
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

// The projects by id; nullopt after a logged failure.
std::optional<std::map<std::string, SortedJson>> fetch_projects(
    const CatalogueAccess& access, const std::vector<std::string>& ids) {
  auto reply = modrinth::get_multiple_projects(access.modrinth, ids, access.stop);
  if (!reply) {
    log::warn(log_targets::kInstalledMods, "Failed to fetch Modrinth projects: {}",
              reply.error().display());
    return std::nullopt;
  }
  return modrinth_projects_by_id(std::move(*reply));
}

std::vector<std::string> team_authors(const CatalogueAccess& access, const std::string& team) {
  auto members = modrinth::fetch_team_members(access.modrinth, team, access.stop);
  if (!members) {
    log::warn(log_targets::kInstalledMods, "Failed to fetch Modrinth team members: {}",
              members.error().display());
    return {};
  }
  return modrinth_team_authors(*members);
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

  std::uint64_t now = access.clock();
  auto entries = modrinth_entries(
      *versions, *projects, [&](const std::string& team) { return team_authors(access, team); });
  for (auto& [digest, entry] : entries) result.add(digest, std::move(entry), now, cache);
  return result;
}

}  // namespace brask::content
