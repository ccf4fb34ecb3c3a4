#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <optional>

#include "content/fingerprint.hpp"
#include "content/mod_caches.hpp"
#include "content/remote_lookup.hpp"
#include "content/reply_values.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"

namespace brask::content {
namespace {

struct Fingerprints {
  // Fingerprint -> digest; of two files with one fingerprint, the later one in the list stays.
  std::map<std::uint32_t, std::string> digests;
  // Every digest whose file could be read.
  std::vector<std::string> read;
};

Fingerprints fingerprint_files(const std::vector<std::string>& digests, const DigestPaths& paths) {
  std::vector<const std::filesystem::path*> files(digests.size(), nullptr);
  for (size_t i = 0; i < digests.size(); ++i) {
    if (auto found = paths.find(digests[i]); found != paths.end()) files[i] = &found->second;
  }
  std::vector<std::expected<std::uint32_t, std::error_code>> fingerprints(
      digests.size(), std::unexpected(std::error_code()));
  // One file per piece of work: mod files differ in size by orders of magnitude.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, digests.size(), 1),
                    [&](const tbb::blocked_range<size_t>& range) {
                      for (size_t i = range.begin(); i != range.end(); ++i) {
                        if (files[i]) fingerprints[i] = fingerprint_file(*files[i]);
                      }
                    });
  Fingerprints out;
  for (size_t i = 0; i < digests.size(); ++i) {
    if (!files[i]) continue;
    if (!fingerprints[i]) {
      log::warn(kRemoteLogTarget, "Failed to fingerprint {}: {}", files[i]->string(),
                shared::os_error_text(fingerprints[i].error()));
      continue;
    }
    out.digests.insert_or_assign(*fingerprints[i], digests[i]);
    out.read.push_back(digests[i]);
  }
  return out;
}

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

}  // namespace

RemoteLookupResult lookup_mods_on_curseforge(const CatalogueAccess& access,
                                             const std::vector<std::string>& digests,
                                             const DigestPaths& paths, RemoteCache& cache) {
  RemoteLookupResult result;
  auto fingerprinted = fingerprint_files(digests, paths);
  const auto& fingerprints = fingerprinted.digests;
  if (fingerprints.empty()) return result;

  SortedJson asked = SortedJson::array();
  for (const auto& [fingerprint, digest] : fingerprints) asked.push_back(fingerprint);
  auto reply = curseforge::request_mirror_then_official(
      access.curseforge, "POST", {"v1", "fingerprints", std::string(curseforge::kGameId)},
      SortedJson{{"fingerprints", asked}}, access.stop);
  if (!reply) {
    log::warn(kRemoteLogTarget, "Failed to look up mods on CurseForge: {}",
              reply.error().display());
    return result;
  }
  for (const auto& digest : fingerprinted.read) result.ids[digest] = std::nullopt;
  const SortedJson* data = member(*reply, "data");
  const SortedJson* matches = data ? member(*data, "exactMatches") : nullptr;
  if (!matches || !matches->is_array()) return result;

  std::uint64_t now = access.clock();
  for (const auto& match : *matches) {
    const SortedJson* file = member(match, "file");
    if (!file) continue;
    const SortedJson* fingerprint = member(*file, "fileFingerprint");
    if (!fingerprint || !fingerprint->is_number_unsigned()) continue;
    auto digest = fingerprints.find(static_cast<std::uint32_t>(fingerprint->get<std::uint64_t>()));
    if (digest == fingerprints.end()) continue;
    auto mod_id = int64_member(*file, "modId");
    if (!mod_id) continue;
    auto mod = curseforge::fetch_curseforge_mod(access.curseforge, *mod_id, access.stop);
    if (!mod) {
      log::warn(kRemoteLogTarget, "Failed to fetch CurseForge mod {}: {}", *mod_id,
                mod.error().display());
      continue;
    }
    const SortedJson* record = member(*mod, "data");
    result.add(digest->second, curseforge_entry(*file, *mod_id, record ? *record : SortedJson()),
               now, cache);
  }
  return result;
}

}  // namespace brask::content
