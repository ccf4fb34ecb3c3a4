// The browsing answers of the fake catalogues: enough of each service's shape for the interface
// to show searches, projects, files and translations of what a test made known.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "support/fake_catalogue_answers.hpp"

namespace brask::testing::fake_catalogue {
namespace {

std::string lower(std::string_view text) {
  // Each byte goes through unsigned char because std::tolower is undefined for negative values
  // other than EOF.
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool mentions(std::string_view text, std::string_view wanted) {
  // Case-insensitive containment; an empty `wanted` is found in any text, so an empty query
  // matches everything.
  return lower(text).find(lower(wanted)) != std::string::npos;
}

// The path's segments after `prefix` ("/v2/project/a%2Fb/version" after "/v2/project/" gives
// "a%2Fb" and "version"), still percent-encoded as the path came.
std::vector<std::string> segments_after(std::string_view path, std::string_view prefix) {
  std::vector<std::string> out;
  if (!path.starts_with(prefix)) return out;
  path.remove_prefix(prefix.size());
  // Empty segments are kept ("a//b" gives "a", "" and "b"), but a trailing slash adds none: "a/"
  // gives just "a".
  while (!path.empty()) {
    auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// A query value of JSON text (an array of texts); nullopt when absent or not such an array.
std::optional<std::set<std::string>> text_set(const FakeRequest& r, std::string_view name) {
  auto text = r.query(name);
  if (!text) return std::nullopt;
  Json value = Json::parse(*text, nullptr, false);
  // A value that is present but not an array also gives nullopt, which meets() treats as no filter
  // at all.
  if (!value.is_array()) return std::nullopt;
  std::set<std::string> out;
  for (const auto& item : value) {
    if (item.is_string()) out.insert(item.get<std::string>());
  }
  return out;
}

bool meets(const std::vector<std::string>& have, const std::optional<std::set<std::string>>& any) {
  // No filter passes every file; a filter of [] passes none, since no value can be in it.
  return !any || std::ranges::any_of(have, [&](const auto& h) { return any->contains(h); });
}

size_t number_or(const std::optional<std::string>& text, size_t fallback) {
  if (!text) return fallback;
  try {
    // std::stoul reads leading digits, so "12abc" gives 12; text with no number throws and falls
    // back.
    return std::stoul(*text);
  } catch (const std::exception&) {
    return fallback;
  }
}

// The files of the project named by id or slug (the fake's slugs are the ids).
std::vector<std::pair<std::string, const FakeModrinthFile*>> project_files(
    const ModrinthFiles& files, std::string_view id_or_slug) {
  std::vector<std::pair<std::string, const FakeModrinthFile*>> out;
  for (const auto& [sha512, file] : files) {
    // Files come in digest order, so the first one found is the same on every call.
    if (file.project_id == id_or_slug) out.emplace_back(sha512, &file);
  }
  return out;
}

FakeReply modrinth_search(const FakeRequest& r, const ModrinthFiles& files) {
  std::string query = r.query("query").value_or("");
  std::set<std::string> seen;
  Json hits = Json::array();
  for (const auto& [sha512, f] : files) {
    // Each project counts once, by its first file in digest order, and that happens before the
    // text test, so a later file of a project is never searched.
    if (!seen.insert(f.project_id).second) continue;
    if (!mentions(f.title, query) && !mentions(f.description, query)) continue;
    hits.push_back({{"project_id", f.project_id},
                    {"slug", f.project_id},
                    {"project_type", "mod"},
                    {"title", f.title},
                    {"description", f.description},
                    {"icon_url", f.icon_url},
                    {"author", f.members.empty() ? "" : f.members.front()},
                    {"categories", f.loaders},
                    {"versions", f.game_versions},
                    {"latest_version", f.version_id}});
  }
  // Paging runs over all hits: three matches with offset 2 and limit 10 give a one-hit page with
  // total_hits 3.
  size_t offset = number_or(r.query("offset"), 0);
  size_t limit = number_or(r.query("limit"), 10);
  Json page = Json::array();
  for (size_t i = offset; i < hits.size() && page.size() < limit; ++i) page.push_back(hits[i]);
  return FakeReply::json(
      {{"hits", page}, {"offset", offset}, {"limit", limit}, {"total_hits", hits.size()}});
}

FakeReply curseforge_data(const Json& data) { return FakeReply::json({{"data", data}}); }

Json page_of(const Json& items, size_t index, size_t size) {
  Json page = Json::array();
  // resultCount is the size of this page and totalCount that of the whole list.
  for (size_t i = index; i < items.size() && page.size() < size; ++i) page.push_back(items[i]);
  return {{"data", page},
          {"pagination",
           {{"index", index},
            {"pageSize", size},
            {"resultCount", page.size()},
            {"totalCount", items.size()}}}};
}

// The catalogue's numbers of the loaders a file list may be narrowed to.
std::string loader_name(std::string_view number) {
  // An absent or unknown number gives an empty name, which the file listing treats as no loader
  // filter.
  if (number == "1") return "Forge";
  if (number == "4") return "Fabric";
  if (number == "5") return "Quilt";
  if (number == "6") return "NeoForge";
  return "";
}

// Each mod once, with the fingerprint and record of its first file.
std::vector<std::pair<std::uint32_t, const FakeCurseforgeFile*>> mods_of(
    const CurseforgeFiles& files) {
  std::vector<std::pair<std::uint32_t, const FakeCurseforgeFile*>> out;
  std::set<std::int64_t> seen;
  for (const auto& [fingerprint, file] : files) {
    // Fingerprints ascend, so a mod's first file is the one with the lowest fingerprint.
    if (seen.insert(file.mod_id).second) out.emplace_back(fingerprint, &file);
  }
  return out;
}

FakeReply curseforge_search(const FakeRequest& r, const CurseforgeFiles& files) {
  Json found = Json::array();
  // A missing gameId counts as 432; any other gives an empty, still paginated, result.
  if (r.query("gameId").value_or("432") == "432") {
    std::string filter = r.query("searchFilter").value_or("");
    for (const auto& [fingerprint, file] : mods_of(files)) {
      if (mentions(file->name, filter) || mentions(file->summary, filter)) {
        found.push_back(curseforge_mod(*file));
      }
    }
  }
  // Defaults: index 0 and pages of 50.
  return FakeReply::json(
      page_of(found, number_or(r.query("index"), 0), number_or(r.query("pageSize"), 50)));
}

// The ids listed under `key` of a JSON request body.
std::set<std::int64_t> body_ids(const FakeRequest& r, std::string_view key) {
  std::set<std::int64_t> ids;
  Json body = Json::parse(r.body, nullptr, false);
  // A bad body or missing list gives no ids; non-integer entries are skipped.
  if (!body.is_object() || !body[std::string(key)].is_array()) return ids;
  for (const auto& id : body[std::string(key)]) {
    if (id.is_number_integer()) ids.insert(id.get<std::int64_t>());
  }
  return ids;
}

// GET v1/mods/<mod>[/...] of a known mod.
std::optional<FakeReply> curseforge_mod_path(const FakeRequest& r,
                                             const std::vector<std::string>& parts,
                                             const CurseforgeFiles& files) {
  std::vector<std::pair<std::uint32_t, const FakeCurseforgeFile*>> mod_files;
  for (const auto& [fingerprint, file] : files) {
    // Mods are matched by the decimal text of their id: "/v1/mods/8/files/107" has parts "8",
    // "files" and "107" and finds the files of mod 8.
    if (std::to_string(file.mod_id) == parts[0]) mod_files.emplace_back(fingerprint, &file);
  }
  if (mod_files.empty()) return std::nullopt;
  // The first file's record supplies the mod's own fields and description.
  const FakeCurseforgeFile& mod = *mod_files.front().second;
  if (parts.size() == 1) return curseforge_data(curseforge_mod(mod));
  if (parts.size() == 2 && parts[1] == "description") {
    return curseforge_data("<p>" + mod.summary + "</p>");
  }
  // From here parts has 2 to 4 entries, the caller having refused more.
  if (parts[1] != "files") return std::nullopt;
  if (parts.size() == 2) {
    auto version = r.query("gameVersion");
    auto loader = loader_name(r.query("modLoaderType").value_or(""));
    Json listed = Json::array();
    for (const auto& [fingerprint, file] : mod_files) {
      const auto& versions = file->game_versions;
      // The loader is looked for among the game versions, where the catalogue lists loader names;
      // modLoaderType 4 needs "Fabric" there.
      bool fits = (!version || std::ranges::count(versions, *version) > 0) &&
                  (loader.empty() || std::ranges::count(versions, loader) > 0);
      if (fits) listed.push_back(curseforge_file(fingerprint, *file));
    }
    return FakeReply::json(
        page_of(listed, number_or(r.query("index"), 0), number_or(r.query("pageSize"), 50)));
  }
  for (const auto& [fingerprint, file] : mod_files) {
    // parts[2] is the file id; a fourth segment other than changelog or download-url finds
    // nothing.
    if (std::to_string(file->file_id) != parts[2]) continue;
    if (parts.size() == 3) return curseforge_data(curseforge_file(fingerprint, *file));
    if (parts.size() == 4 && parts[3] == "changelog") {
      return curseforge_data("<p>Changes in " + file->display_name + "</p>");
    }
    if (parts.size() == 4 && parts[3] == "download-url") {
      return curseforge_data(file->download_url);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FakeReply> browse_modrinth(const FakeRequest& r, std::string_view path,
                                         const ModrinthFiles& files) {
  // Other methods are not browsed.
  if (r.method != "GET") return std::nullopt;
  if (path == "/v2/search") return modrinth_search(r, files);
  auto parts = segments_after(path, "/v2/project/");
  // A project path has one or two segments after "/v2/project/"; anything else is not browsing.
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  auto known = project_files(files, parts[0]);
  if (known.empty()) return std::nullopt;
  if (parts.size() == 1) {
    // The project record comes from its first file, and versions lists the version id of every
    // file of the project.
    Json project = modrinth_project(*known.front().second);
    project["project_type"] = "mod";
    project["versions"] = Json::array();
    for (const auto& [sha512, file] : known) project["versions"].push_back(file->version_id);
    return FakeReply::json(project);
  }
  if (parts[1] == "dependencies") {
    // Dependencies are always empty.
    return FakeReply::json({{"projects", Json::array()}, {"versions", Json::array()}});
  }
  if (parts[1] != "version") return std::nullopt;
  // Each filter is a JSON array in the query; an absent or malformed one means no filter.
  auto loaders = text_set(r, "loaders");
  auto game_versions = text_set(r, "game_versions");
  Json versions = Json::array();
  for (const auto& [sha512, file] : known) {
    if (meets(file->loaders, loaders) && meets(file->game_versions, game_versions)) {
      versions.push_back(modrinth_version(sha512, *file));
    }
  }
  return FakeReply::json(versions);
}

std::optional<FakeReply> browse_curseforge(const FakeRequest& r, std::string_view path,
                                           const CurseforgeFiles& files) {
  if (r.method == "POST") {
    if (path == "/v1/mods/featured") {
      Json featured = Json::array();
      // Featured lists every known mod once; popular and recently updated stay empty.
      for (const auto& [fingerprint, file] : mods_of(files)) {
        featured.push_back(curseforge_mod(*file));
      }
      return curseforge_data(
          {{"featured", featured}, {"popular", Json::array()}, {"recentlyUpdated", Json::array()}});
    }
    // The mods list gives each mod once; the files list gives every file whose id was asked,
    // several of one mod included.
    if (path == "/v1/mods" || path == "/v1/mods/files") {
      bool mods = path == "/v1/mods";
      auto ids = body_ids(r, mods ? "modIds" : "fileIds");
      Json found = Json::array();
      if (mods) {
        for (const auto& [fingerprint, file] : mods_of(files)) {
          if (ids.contains(file->mod_id)) found.push_back(curseforge_mod(*file));
        }
      } else {
        for (const auto& [fingerprint, file] : files) {
          if (ids.contains(file.file_id)) found.push_back(curseforge_file(fingerprint, file));
        }
      }
      return curseforge_data(found);
    }
    return std::nullopt;
  }
  if (r.method != "GET") return std::nullopt;
  if (path == "/v1/mods/search") return curseforge_search(r, files);
  auto parts = segments_after(path, "/v1/mods/");
  // Mod paths carry one to four segments: the mod, then description or files, a file id, and
  // changelog or download-url.
  if (parts.empty() || parts.size() > 4) return std::nullopt;
  return curseforge_mod_path(r, parts, files);
}

FakeReply translate(const FakeRequest& r, std::string_view path, const ModrinthFiles& modrinth,
                    const CurseforgeFiles& curseforge) {
  // A body that does not fit either path's list falls through to the 400 at the end.
  Json body = Json::parse(r.body, nullptr, false);
  Json out = Json::array();
  if (path == "/modrinth" && body.is_object() && body["project_ids"].is_array()) {
    for (const auto& id : body["project_ids"]) {
      if (!id.is_string()) continue;
      auto known = project_files(modrinth, id.get<std::string>());
      // Unknown project ids are left out rather than reported.
      if (known.empty()) continue;
      out.push_back(
          {{"project_id", id}, {"translated", "Translated: " + known.front().second->description}});
    }
    return FakeReply::json(out);
  }
  if (path == "/curseforge" && body.is_object() && body["modids"].is_array()) {
    for (const auto& id : body["modids"]) {
      for (const auto& [fingerprint, file] : mods_of(curseforge)) {
        // Each requested id is checked against every mod, so an id sent twice is translated twice.
        if (id.is_number_integer() && id.get<std::int64_t>() == file->mod_id) {
          out.push_back({{"modid", file->mod_id}, {"translated", "Translated: " + file->summary}});
        }
      }
    }
    return FakeReply::json(out);
  }
  return FakeReply::json({{"error", "invalid_input"}}, 400);
}

}  // namespace brask::testing::fake_catalogue
