/*
 * Looks up installed mod files on CurseForge. It fingerprints each file in parallel, asks the
 * fingerprints endpoint for exact matches, fetches the mod record of each match, and adds an entry
 * for each to the result and the remote cache. Requests go to the mirror first, then the official
 * service, paced by the access's CurseForge pace. A reply counts only when its "data" has the
 * shape asked for. Once the fingerprint reply arrives, the digests of files that were read start
 * as not found (nullopt); a match whose mod fetch fails is removed again and stays unknown.
 */
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <optional>
#include <string_view>

#include "content/catalogue_replies.hpp"
#include "content/fingerprint.hpp"
#include "content/log_targets.hpp"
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
  // Null marks a digest with no path: it is skipped in the parallel pass and after it, and is
  // neither read nor logged.
  std::vector<const std::filesystem::path*> files(digests.size(), nullptr);
  for (size_t i = 0; i < digests.size(); ++i) {
    if (auto found = paths.find(digests[i]); found != paths.end()) files[i] = &found->second;
  }
  // Each slot starts as an empty error, and the parallel loop writes only its own index, so no
  // lock is needed.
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
    // A failed fingerprint is logged and leaves the digest out of both lists, so it is neither
    // asked for nor marked not found.
    if (!fingerprints[i]) {
      log::warn(log_targets::kInstalledMods, "Failed to fingerprint {}: {}", files[i]->string(),
                shared::os_error_text(fingerprints[i].error()));
      continue;
    }
    out.digests.insert_or_assign(*fingerprints[i], digests[i]);
    out.read.push_back(digests[i]);
  }
  return out;
}

// The reply of a request by the mirror-then-official rule when it is a success whose "data"
// `answers` takes.
LookupReply ask_curseforge(const CatalogueAccess& access, std::string_view method,
                           const std::vector<std::string>& segments,
                           const std::optional<SortedJson>& params,
                           bool (*answers)(const SortedJson& data)) {
  auto reply = curseforge::ask_mirror_then_official(access.curseforge, *access.curseforge_pace,
                                                    method, segments, params, access.stop);
  // The callers log only when the error holds text.
  if (!reply) return unanswered(access, reply.error());
  const SortedJson* data = member(*reply, "data");
  // A reply without "data", or with data the check refuses, fails with its own text.
  if (!data || !answers(*data)) {
    return std::unexpected("the reply holds no \"data\" of the kind asked for");
  }
  return std::move(*reply);
}

bool is_fingerprint_matches(const SortedJson& data) {
  const SortedJson* matches = member(data, "exactMatches");
  return matches && matches->is_array();
}

bool is_mod_record(const SortedJson& data) { return data.is_object(); }

}  // namespace

RemoteLookupResult lookup_mods_on_curseforge(const CatalogueAccess& access,
                                             const std::vector<std::string>& digests,
                                             const DigestPaths& paths, RemoteCache& cache) {
  RemoteLookupResult result;
  auto fingerprinted = fingerprint_files(digests, paths);
  const auto& fingerprints = fingerprinted.digests;
  // With no fingerprint to ask for, no request is made and the result stays empty.
  if (fingerprints.empty()) return result;

  SortedJson asked = SortedJson::array();
  // The map iterates in fingerprint order, so the asked array is sorted and holds each fingerprint
  // once.
  for (const auto& [fingerprint, digest] : fingerprints) asked.push_back(fingerprint);
  auto reply =
      ask_curseforge(access, "POST", {"v1", "fingerprints", std::string(curseforge::kGameId)},
                     SortedJson{{"fingerprints", asked}}, is_fingerprint_matches);
  if (!reply) {
    if (reply.error()) {
      log::warn(log_targets::kInstalledMods, "Failed to look up mods on CurseForge: {}",
                *reply.error());
    }
    // Reached on failure too, so a pace that ran out is reported either way.
    warn_if_ran_out(access, *access.curseforge_pace, "CurseForge");
    return result;
  }
  // Read files are marked as not found only after a good reply; a failed request leaves ids empty,
  // so nothing is recorded as absent.
  for (const auto& digest : fingerprinted.read) result.ids[digest] = std::nullopt;
  auto matches = curseforge_matches(*reply, fingerprints);
  if (matches.empty()) return result;

  // One timestamp serves every entry of this lookup.
  std::uint64_t now = access.clock();
  for (const auto& match : matches) {
    auto mod = ask_curseforge(access, "GET", {"v1", "mods", std::to_string(match.mod_id)},
                              std::nullopt, is_mod_record);
    if (!mod) {
      if (mod.error()) {
        log::warn(log_targets::kInstalledMods, "Failed to fetch CurseForge mod {}: {}",
                  match.mod_id, *mod.error());
      }
      // A match whose mod went unanswered is not known to be on CurseForge or not.
      result.ids.erase(match.digest);
      continue;
    }
    // The dereference holds because is_mod_record accepted this reply's "data".
    result.add(match.digest, curseforge_entry(*match.file, match.mod_id, *member(*mod, "data")),
               now, cache);
  }
  warn_if_ran_out(access, *access.curseforge_pace, "CurseForge");
  return result;
}

}  // namespace brask::content
