/*
 * Serves the fake catalogues from one FakeHttp whose catch-all handler is installed in the
 * constructor. The handler first logs each request and checks it against the refusals. Only when
 * none applies does answer route it by path prefix to the Modrinth, CurseForge or translation
 * handlers, with browsing left to fake_catalogue_browse. The known-file maps sit behind `mutex`
 * and the refusals and arrivals behind `traffic_mutex`, so a test may add files or refusals while
 * the server answers. Every reply, refused or not, waits the configured latency. endpoint,
 * endpoints_json and write_endpoints turn the three path prefixes into the endpoints file that
 * points the launcher here.
 */
#include "support/fake_catalogue.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>

#include "http/endpoints.hpp"
#include "support/fake_catalogue_answers.hpp"
#include "support/temp_dir.hpp"

namespace brask::testing {
namespace {

// Path prefixes of the three services; endpoint() turns each into a full address on this server.
constexpr std::string_view kMirror = "/mirror";
constexpr std::string_view kModrinthApi = "/modrinth-api";
constexpr std::string_view kCurseforgeApi = "/curseforge-api";
constexpr const char* kCatalogueCaFile = "fake-catalogue-ca.pem";

// What a catalogue that knows every file makes of one it has not met.
FakeModrinthFile invented_modrinth_file(const std::string& sha512) {
  // The id is the digest's first 12 characters. A digest beginning "ab12cd34ef56" becomes project
  // "Pab12cd34ef56", version "Vab12cd34ef56", team "Tab12cd34ef56" and version number "1.0.ab",
  // for fabric on 1.20.1.
  std::string id = sha512.substr(0, 12);
  return {"P" + id,
          "V" + id,
          "Project " + id,
          "About " + id,
          "https://cdn.example/" + id + ".png",
          "T" + id,
          {"author-" + id},
          "1.0." + id.substr(0, 2),
          {"fabric"},
          {"1.20.1"},
          "https://cdn.example/" + id + ".jar"};
}

FakeCurseforgeFile invented_curseforge_file(std::uint32_t fingerprint) {
  // Widened to 64 bits so the +1 and +100 cannot wrap: fingerprint 7 gives mod 8, file 107 and
  // name "Mod 7". Listing "Forge" among the game versions lets the Forge loader filter of the file
  // list find it.
  auto id = static_cast<std::int64_t>(fingerprint);
  return {id + 1,
          id + 100,
          fmt::format("Mod {}", id),
          fmt::format("About mod {}", id),
          fmt::format("https://media.example/{}.png", id),
          {fmt::format("maker-{}", id)},
          fmt::format("mod-{}-1.0.jar", id),
          fmt::format("https://edge.example/{}.jar", id),
          {"1.20.1", "Forge"}};
}

}  // namespace

namespace fake_catalogue {

// The version lists one primary file, named after the project and carrying the digest it was asked
// by; its name and version number are the same text.
Json modrinth_version(const std::string& sha512, const FakeModrinthFile& f) {
  return {{"id", f.version_id},
          {"project_id", f.project_id},
          {"name", f.version_number},
          {"version_number", f.version_number},
          {"loaders", f.loaders},
          {"game_versions", f.game_versions},
          {"files", Json::array({{{"url", f.url},
                                  {"filename", f.project_id + ".jar"},
                                  {"primary", true},
                                  {"hashes", {{"sha512", sha512}}}}})}};
}

Json modrinth_project(const FakeModrinthFile& f) {
  Json project = {{"id", f.project_id},
                  {"slug", f.project_id},
                  {"title", f.title},
                  {"description", f.description},
                  {"icon_url", f.icon_url}};
  // Without a team the key is left out, not set empty.
  if (!f.team.empty()) project["team"] = f.team;
  return project;
}

Json curseforge_file(std::uint32_t fingerprint, const FakeCurseforgeFile& f) {
  Json file = {{"id", f.file_id},
               {"gameId", 432},
               {"modId", f.mod_id},
               {"displayName", f.display_name},
               {"fileName", f.display_name},
               {"downloadUrl", f.download_url},
               {"gameVersions", f.game_versions},
               {"fileFingerprint", fingerprint}};
  // Hashes and length are listed together or not at all, keyed on the SHA-1 alone.
  if (!f.sha1.empty()) {
    // The catalogue's numbers of its digests: 1 is SHA-1.
    file["hashes"] = Json::array({{{"value", f.sha1}, {"algo", 1}}});
    file["fileLength"] = f.length;
  }
  return file;
}

Json curseforge_mod(const FakeCurseforgeFile& f) {
  Json authors = Json::array();
  for (const auto& name : f.authors) authors.push_back({{"name", name}});
  return {{"id", f.mod_id},
          {"gameId", 432},
          {"name", f.name},
          {"summary", f.summary},
          {"logo", {{"url", f.logo_url}}},
          {"authors", authors}};
}

FakeReply not_found() { return FakeReply::json({{"error", "not_found"}}, 404); }

}  // namespace fake_catalogue

using namespace fake_catalogue;

struct FakeCatalogue::Impl {
  explicit Impl(FakeCatalogueOptions o)
      : options(std::move(o)), http(FakeHttp::Options{options.tls}) {}

  // A reply served instead of the answer to paths under `prefix`.
  struct Refusal {
    std::string prefix;
    FakeReply reply;
    std::optional<std::size_t> left;  // none: until lifted
  };

  // The arrival logged, and a refusal's reply when one applies.
  std::optional<FakeReply> arrive(const FakeRequest& r);
  FakeReply answer(const FakeRequest& r);
  FakeReply modrinth(const FakeRequest& r, std::string_view path);
  FakeReply curseforge(const FakeRequest& r, std::string_view path);

  FakeCatalogueOptions options;
  std::mutex mutex;
  std::map<std::string, FakeModrinthFile> modrinth_files;
  std::map<std::uint32_t, FakeCurseforgeFile> curseforge_files;
  mutable std::mutex traffic_mutex;  // guards the two below
  std::vector<Refusal> refusals;
  std::vector<FakeArrival> arrivals;
  // Last, so that it stops serving before what its answers read goes away.
  FakeHttp http;
};

// Every request is logged, refused or not. Refusals are tried in the order made, and the first
// whose prefix matches wins. A counted refusal is erased when its count reaches zero. With times
// 2, the first match leaves 1, the second leaves 0 and erases it, and the third is answered
// normally. Returning right after erase keeps the invalidated iterator from being used.
std::optional<FakeReply> FakeCatalogue::Impl::arrive(const FakeRequest& r) {
  std::lock_guard lock(traffic_mutex);
  arrivals.push_back({r.target, std::chrono::steady_clock::now()});
  for (auto it = refusals.begin(); it != refusals.end(); ++it) {
    if (!r.path.starts_with(it->prefix)) continue;
    FakeReply reply = it->reply;
    if (it->left && --*it->left == 0) refusals.erase(it);
    return reply;
  }
  return std::nullopt;
}

FakeReply FakeCatalogue::Impl::answer(const FakeRequest& r) {
  std::string_view path = r.path;
  std::string mirror_modrinth = std::string(kMirror) + "/modrinth";
  std::string mirror_curseforge = std::string(kMirror) + "/curseforge";
  // The trailing slash keeps "/mirror/modrinthx" from matching. The prefix is stripped, so
  // "/mirror/modrinth/v2/search" reaches modrinth() as "/v2/search", the same path the official
  // API gives.
  if (path.starts_with(mirror_modrinth + "/")) {
    return modrinth(r, path.substr(mirror_modrinth.size()));
  }
  if (path.starts_with(mirror_curseforge + "/")) {
    if (options.mirror_without_curseforge) return FakeReply::json({{"data", Json::array()}});
    return curseforge(r, path.substr(mirror_curseforge.size()));
  }
  std::string translate = std::string(kMirror) + "/translate";
  // Only this branch locks here: modrinth() and curseforge() take the same non-recursive mutex
  // themselves, so holding it across their calls would deadlock.
  if (r.method == "POST" && path.starts_with(translate + "/")) {
    std::lock_guard lock(mutex);
    return fake_catalogue::translate(r, path.substr(translate.size()), modrinth_files,
                                     curseforge_files);
  }
  if (path.starts_with(std::string(kModrinthApi) + "/")) {
    return modrinth(r, path.substr(kModrinthApi.size()));
  }
  if (path.starts_with(std::string(kCurseforgeApi) + "/")) {
    // The key is checked only on the official API; the mirror paths never ask for it.
    if (!options.api_key.empty() && r.header("x-api-key") != options.api_key) {
      return FakeReply::status_only(403);
    }
    return curseforge(r, path.substr(kCurseforgeApi.size()));
  }
  return not_found();
}

FakeReply FakeCatalogue::Impl::modrinth(const FakeRequest& r, std::string_view path) {
  // The lock covers the whole handler, browsing included, since know_every_file may insert into
  // the map it reads.
  std::lock_guard lock(mutex);
  if (r.method == "POST" && path == "/v2/version_files") {
    // Parsing without exceptions gives a discarded value on bad JSON, which is not an object and
    // so answers 400.
    Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body["hashes"].is_array()) return FakeReply::json({}, 400);
    Json out = Json::object();
    for (const auto& hash : body["hashes"]) {
      // Entries that are not strings are skipped and unknown digests left out, so the reply holds
      // only known digests; a digest sent twice writes the same key twice.
      if (!hash.is_string()) continue;
      std::string sha512 = hash;
      // The invented file is stored, so later browsing and identification see the same record.
      if (options.know_every_file && !modrinth_files.contains(sha512)) {
        modrinth_files.emplace(sha512, invented_modrinth_file(sha512));
      }
      if (auto found = modrinth_files.find(sha512); found != modrinth_files.end()) {
        out[sha512] = modrinth_version(sha512, found->second);
      }
    }
    return FakeReply::json(out);
  }
  if (r.method == "GET" && path == "/v2/projects") {
    // `ids` must be a JSON array in the query; a missing one parses from an empty text, fails, and
    // answers 400.
    Json ids = Json::parse(r.query("ids").value_or(""), nullptr, false);
    if (!ids.is_array()) return FakeReply::json({{"error", "invalid_input"}}, 400);
    // The first file of each project, by digest: a test may know a thousand of them.
    std::map<std::string_view, const FakeModrinthFile*> projects;
    // emplace keeps the first file of each project in digest order; the views point at ids inside
    // the map, which stays unchanged while the lock is held.
    for (const auto& [sha512, file] : modrinth_files) projects.emplace(file.project_id, &file);
    Json out = Json::array();
    for (const auto& id : ids) {
      if (!id.is_string()) continue;
      auto found = projects.find(id.get_ref<const std::string&>());
      if (found != projects.end()) out.push_back(modrinth_project(*found->second));
    }
    return FakeReply::json(out);
  }
  std::string_view team_prefix = "/v2/team/";
  // "/v2/team/T1/members" gives team "T1", and the first file naming that team supplies its
  // members, each as Owner. With no such file the path falls through to browsing, which does not
  // know it, and the answer is not_found.
  if (r.method == "GET" && path.starts_with(team_prefix) && path.ends_with("/members")) {
    std::string_view team = path.substr(team_prefix.size());
    team.remove_suffix(std::string_view("/members").size());
    for (const auto& [sha512, file] : modrinth_files) {
      if (file.team != team) continue;
      Json members = Json::array();
      for (const auto& name : file.members) {
        members.push_back(
            {{"team_id", file.team}, {"role", "Owner"}, {"user", {{"username", name}}}});
      }
      return FakeReply::json(members);
    }
  }
  return browse_modrinth(r, path, modrinth_files).value_or(not_found());
}

FakeReply FakeCatalogue::Impl::curseforge(const FakeRequest& r, std::string_view path) {
  std::lock_guard lock(mutex);
  if (r.method == "POST" && path == "/v1/fingerprints/432") {
    Json body = Json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body["fingerprints"].is_array()) return FakeReply::json({}, 400);
    Json matches = Json::array(), matched = Json::array(), unmatched = Json::array();
    for (const auto& value : body["fingerprints"]) {
      // Only unsigned integers count and anything else is skipped. Skipped entries still appear in
      // installedFingerprints, which echoes the body's list as sent.
      if (!value.is_number_unsigned()) continue;
      auto fingerprint = value.get<std::uint32_t>();
      if (options.know_every_file && !curseforge_files.contains(fingerprint)) {
        curseforge_files.emplace(fingerprint, invented_curseforge_file(fingerprint));
      }
      auto found = curseforge_files.find(fingerprint);
      if (found == curseforge_files.end()) {
        unmatched.push_back(fingerprint);
        continue;
      }
      Json file = curseforge_file(fingerprint, found->second);
      // The match lists its file again as the mod's only latest file.
      matches.push_back({{"id", found->second.mod_id}, {"file", file}, {"latestFiles", {file}}});
      matched.push_back(fingerprint);
    }
    return FakeReply::json({{"data",
                             {{"isCacheBuilt", true},
                              {"exactMatches", matches},
                              {"exactFingerprints", matched},
                              {"partialMatches", Json::array()},
                              {"installedFingerprints", body["fingerprints"]},
                              {"unmatchedFingerprints", unmatched}}}});
  }
  return browse_curseforge(r, path, curseforge_files).value_or(not_found());
}

FakeCatalogue::FakeCatalogue(FakeCatalogueOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->http.on("*", "*", [impl = impl_.get()](const FakeRequest& r) {
    auto refused = impl->arrive(r);
    // A refused request never reaches answer(), so know_every_file invents nothing for it.
    FakeReply reply = refused ? std::move(*refused) : impl->answer(r);
    reply.delay = impl->options.latency;
    return reply;
  });
}

FakeCatalogue::~FakeCatalogue() = default;

FakeReply FakeCatalogue::modrinth_busy(std::optional<int> retry_after) {
  FakeReply reply =
      FakeReply::json({{"error", "ratelimit_error"},
                       {"description",
                        "You are being rate-limited. Please wait 60000 milliseconds. 0/300 "
                        "remaining."}},
                      429);
  reply.headers = {
      {"X-Ratelimit-Limit", "300"}, {"X-Ratelimit-Remaining", "0"}, {"X-Ratelimit-Reset", "60"}};
  if (retry_after) reply.headers.emplace_back("Retry-After", std::to_string(*retry_after));
  return reply;
}

FakeReply FakeCatalogue::curseforge_busy(std::optional<int> retry_after) {
  FakeReply reply = FakeReply::json({{"error", "Too Many Requests"}, {"status", 429}}, 429);
  if (retry_after) reply.headers.emplace_back("Retry-After", std::to_string(*retry_after));
  return reply;
}

void FakeCatalogue::refuse(std::string prefix, FakeReply reply, std::size_t times) {
  std::lock_guard lock(impl_->traffic_mutex);
  std::optional<std::size_t> left;
  // Zero means no count, so the refusal lasts until lift_refusals.
  if (times > 0) left = times;
  impl_->refusals.push_back({std::move(prefix), std::move(reply), left});
}

void FakeCatalogue::lift_refusals() {
  std::lock_guard lock(impl_->traffic_mutex);
  // Counted refusals go too, whatever is left of their counts.
  impl_->refusals.clear();
}

std::vector<FakeArrival> FakeCatalogue::arrivals() const {
  std::lock_guard lock(impl_->traffic_mutex);
  return impl_->arrivals;
}

void FakeCatalogue::add_modrinth_file(std::string sha512, FakeModrinthFile file) {
  std::lock_guard lock(impl_->mutex);
  // A digest already known gets the new record.
  impl_->modrinth_files.insert_or_assign(std::move(sha512), std::move(file));
}

void FakeCatalogue::add_curseforge_file(std::uint32_t fingerprint, FakeCurseforgeFile file) {
  std::lock_guard lock(impl_->mutex);
  impl_->curseforge_files.insert_or_assign(fingerprint, std::move(file));
}

FakeHttp& FakeCatalogue::http() { return impl_->http; }

std::string FakeCatalogue::base_url() const { return impl_->http.base_url(); }

std::string FakeCatalogue::endpoint(std::string_view name) const {
  if (name == "catalogue_mirror") return impl_->http.url(kMirror);
  if (name == "modrinth_api") return impl_->http.url(kModrinthApi);
  if (name == "curseforge_api") return impl_->http.url(kCurseforgeApi);
  // Any other name gives an empty address.
  return {};
}

Json FakeCatalogue::endpoints_json() const {
  Json out = Json::object();
  // A file name relative to the data root, where write_endpoints puts the certificate authority.
  if (impl_->options.tls) out["ca_file"] = kCatalogueCaFile;
  for (const char* name : {"catalogue_mirror", "modrinth_api", "curseforge_api"}) {
    out[name] = endpoint(name);
  }
  if (!impl_->options.api_key.empty()) out["curseforge_api_key"] = impl_->options.api_key;
  return out;
}

std::filesystem::path FakeCatalogue::write_endpoints(const std::filesystem::path& data_root) const {
  std::filesystem::create_directories(data_root);
  // The certificate authority is written before the endpoints file that names it.
  if (impl_->options.tls) impl_->http.write_ca_file(data_root / kCatalogueCaFile);
  auto file = data_root / std::string(http::kEndpointsFileName);
  write_text(file, endpoints_json().dump(2));
  return file;
}

void FakeCatalogue::use_in_process(const std::filesystem::path& dir) const {
  http::set_endpoints_file(write_endpoints(dir));
}

std::vector<FakeRequest> FakeCatalogue::requests() const { return impl_->http.requests(); }

std::vector<FakeRequest> FakeCatalogue::requests_below(std::string_view prefix) const {
  std::vector<FakeRequest> out;
  // Matched on the path, so a query string never makes a request match.
  for (auto& r : impl_->http.requests()) {
    if (r.path.starts_with(prefix)) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace brask::testing
