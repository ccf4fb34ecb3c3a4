/*
 * Turns Modrinth and CurseForge JSON replies into RemoteCacheEntry records keyed by file digest.
 * On the Modrinth side, the version-files reply is an object keyed by digest. Its project ids are
 * fetched as projects, modrinth_version_teams gives each digest's team, members replies become
 * author lists, and modrinth_entries joins all three. On the CurseForge side, curseforge_matches
 * maps fingerprints back to digests, and curseforge_entry builds one record from a file and its
 * mod. Members that are missing or of the wrong type are skipped, never treated as errors.
 */
#include "content/catalogue_replies.hpp"

#include "content/reply_values.hpp"

namespace brask::content {
namespace {

// Calls `visit(digest, version, project id, project, team)` for each version of a version-files
// reply whose project is among `projects` and names its "team", in the reply's order.
template <class Visit>
void for_each_team_version(const SortedJson& versions,
                           const std::map<std::string, SortedJson>& projects, Visit visit) {
  // A version is skipped when it has no text project_id, when its project was not fetched, or when
  // that project has no text team.
  if (!versions.is_object()) return;
  for (const auto& [digest, version] : versions.items()) {
    auto project_id = text_member(version, "project_id");
    if (!project_id) continue;
    auto project = projects.find(*project_id);
    if (project == projects.end()) continue;
    auto team = text_member(project->second, "team");
    if (!team) continue;
    visit(digest, version, *project_id, project->second, *team);
  }
}

}  // namespace

// Ids come out in the reply's order, with repeats. Two digests of the same project add that id
// twice.
std::vector<std::string> modrinth_project_ids(const SortedJson& versions) {
  std::vector<std::string> ids;
  if (!versions.is_object()) return ids;
  for (const auto& [digest, version] : versions.items()) {
    if (auto id = text_member(version, "project_id")) ids.push_back(*id);
  }
  return ids;
}

// The reply is taken by value so each project can be moved into the map. When an id appears twice,
// the later project replaces the earlier one.
std::map<std::string, SortedJson> modrinth_projects_by_id(SortedJson reply) {
  std::map<std::string, SortedJson> projects;
  if (!reply.is_array()) return projects;
  for (auto& project : reply) {
    if (auto id = text_member(project, "id")) projects.insert_or_assign(*id, std::move(project));
  }
  return projects;
}

// A member with no "user" object, or with no text username, adds no author.
std::vector<std::string> modrinth_team_authors(const SortedJson& members) {
  std::vector<std::string> authors;
  if (!members.is_array()) return authors;
  for (const auto& m : members) {
    const SortedJson* user = member(m, "user");
    if (auto name = user ? text_member(*user, "username") : std::nullopt) authors.push_back(*name);
  }
  return authors;
}

// A missing title gives an empty name. Only the first file's url becomes the download url, and an
// absent or empty files array leaves it unset.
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

std::map<std::string, std::string> modrinth_version_teams(
    const SortedJson& versions, const std::map<std::string, SortedJson>& projects) {
  std::map<std::string, std::string> teams;
  for_each_team_version(
      versions, projects,
      [&](const std::string& digest, const SortedJson&, const std::string&, const SortedJson&,
          const std::string& team) { teams.emplace(digest, team); });
  return teams;
}

// A version whose team has no entry in `authors` is dropped, not emitted with an empty author
// list. Each entry gets its own copy of the team's authors.
std::vector<std::pair<std::string, RemoteCacheEntry>> modrinth_entries(
    const SortedJson& versions, const std::map<std::string, SortedJson>& projects,
    const TeamAuthors& authors) {
  std::vector<std::pair<std::string, RemoteCacheEntry>> entries;
  for_each_team_version(
      versions, projects,
      [&](const std::string& digest, const SortedJson& version, const std::string& project_id,
          const SortedJson& project, const std::string& team) {
        auto team_authors = authors.find(team);
        if (team_authors == authors.end()) return;
        entries.emplace_back(digest,
                             modrinth_entry(version, project_id, project, team_authors->second));
      });
  return entries;
}

// Matches are read from data.exactMatches. A match is kept only when it has a file with an
// unsigned fingerprint found in `fingerprints` and an integer modId.
std::vector<CurseforgeMatch> curseforge_matches(
    const SortedJson& reply, const std::map<std::uint32_t, std::string>& fingerprints) {
  std::vector<CurseforgeMatch> out;
  const SortedJson* data = member(reply, "data");
  const SortedJson* matches = data ? member(*data, "exactMatches") : nullptr;
  if (!matches || !matches->is_array()) return out;
  for (const auto& match : *matches) {
    const SortedJson* file = member(match, "file");
    if (!file) continue;
    const SortedJson* fingerprint = member(*file, "fileFingerprint");
    if (!fingerprint || !fingerprint->is_number_unsigned()) continue;
    // The cast keeps the low 32 bits, so a fingerprint of 4294967301 is looked up as 5.
    auto digest = fingerprints.find(static_cast<std::uint32_t>(fingerprint->get<std::uint64_t>()));
    if (digest == fingerprints.end()) continue;
    auto mod_id = int64_member(*file, "modId");
    if (!mod_id) continue;
    // The match holds a pointer into `reply`, so the reply must outlive every match that is used.
    out.push_back({digest->second, *mod_id, file});
  }
  return out;
}

// The project id is the decimal text of mod_id. The version id is set only when the file has an
// integer id, and loaders are never filled on this path.
RemoteCacheEntry curseforge_entry(const SortedJson& file, std::int64_t mod_id,
                                  const SortedJson& mod) {
  RemoteCacheEntry entry;
  entry.platform = ContentPlatform::Curseforge;
  entry.project_id = std::to_string(mod_id);
  if (auto id = int64_member(file, "id")) entry.version_id = std::to_string(*id);
  entry.name = text_member(mod, "name").value_or("");
  entry.description = text_member(mod, "summary");
  if (const SortedJson* logo = member(mod, "logo")) entry.icon_url = text_member(*logo, "url");
  if (const SortedJson* authors = member(mod, "authors"); authors && authors->is_array()) {
    for (const auto& author : *authors) {
      if (auto name = text_member(author, "name")) entry.authors.push_back(*name);
    }
  }
  entry.download_url = text_member(file, "downloadUrl");
  entry.version_number = text_member(file, "displayName");
  entry.game_versions = text_list(file, "gameVersions");
  return entry;
}

}  // namespace brask::content
