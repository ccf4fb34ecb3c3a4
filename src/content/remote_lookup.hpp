#pragma once

// Asking the two catalogues which projects installed mod files belong to: Modrinth by the files'
// SHA-512 digests (through the catalogue mirror, team members from the official API), CurseForge
// by their fingerprints (the mirror first, then the official API). Each lookup reduces the answers
// to `RemoteCacheEntry`s, puts them into the catalogue's cache map with the time of the answer,
// and says which project each asked digest belongs to. Only a reply with a success status whose
// body is what was asked for is an answer: a failure, a refusal (a busy catalogue's 429 with its
// JSON error body, a 5xx) or a body of another kind leaves the files concerned unidentified and
// out of the cache, to be asked next time. Failures are logged under "content::mods::remote" and
// give no results; a lookup never fails.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "content/remote_entry.hpp"
#include "curseforge/request.hpp"
#include "http/catalogue.hpp"
#include "modrinth/team.hpp"

namespace brask::content {

// How long one listing (or one installed check) may ask the catalogues. What is not answered by
// then, or what a busy catalogue asks to wait for past it, stays unidentified and is asked the next
// time, so that a big folder is identified over one listing or more rather than held up or cached
// empty.
inline constexpr std::chrono::seconds kIdentificationTime{120};

// A catalogue's pace ending `kIdentificationTime` from now.
std::shared_ptr<http::CataloguePace> identification_pace();

// Whom the lookups ask, the clock of their time stamps, and each catalogue's pace: a wait one
// catalogue asks for holds every later request of this access (and of its copies) to it, and all
// end by one deadline.
struct CatalogueAccess {
  modrinth::ModrinthEndpoints modrinth;
  curseforge::CurseforgeEndpoints curseforge;
  std::stop_token stop;
  std::function<std::uint64_t()> clock = unix_time_now;
  std::shared_ptr<http::CataloguePace> modrinth_pace = identification_pace();
  std::shared_ptr<http::CataloguePace> curseforge_pace = identification_pace();

  // Both paces anew, ending at `deadline`.
  void set_deadline(std::chrono::steady_clock::time_point deadline);

  // The endpoints and the CurseForge key from the settings.
  static CatalogueAccess from_settings(std::stop_token stop = {});
};

// A catalogue's reply when it is an answer; otherwise why not, or nullopt when there is nothing to
// log: the request never went out (the stop, or a wait past the deadline, which the lookup reports
// once through `warn_if_ran_out`) or the stop cut it short.
using LookupReply = std::expected<SortedJson, std::optional<std::string>>;

// The error of a `LookupReply` for a request that brought no answer.
std::unexpected<std::optional<std::string>> unanswered(const CatalogueAccess& access,
                                                       const http::CatalogueFault& fault);

// Logs that a catalogue's pace ran out (the deadline came, or the catalogue asked to wait past
// it) before a lookup was done, unless the lookup was stopped: the files left are asked next time.
// It is told once per pace, however many lookups of the listing meet it.
void warn_if_ran_out(const CatalogueAccess& access, http::CataloguePace& pace,
                     std::string_view catalogue);

// Digest -> the file it was read from.
using DigestPaths = std::map<std::string, std::filesystem::path>;

// One version-files request for all digests, the projects they name in as many requests as keep
// each address short (`modrinth::project_id_parts`), then one members request per distinct
// team of the identified files, a few at a time. `ids` holds every asked digest (absent when not
// found) once the catalogue has answered; when it could not be asked, `ids` is empty, since a
// failure says nothing about which project a file belongs to; a file whose project was in a part
// that went unanswered, or whose team went unanswered (a refusal, a failure, the stop, the
// deadline), is left out of it likewise and gets no entry.
RemoteLookupResult lookup_mods_on_modrinth(const CatalogueAccess& access,
                                           const std::vector<std::string>& digests,
                                           RemoteCache& cache);

// The files are fingerprinted side by side; one fingerprints request for all, then one mod
// request per match, each by the mirror-then-official rule. A digest without a path or whose file
// cannot be read is not asked. `ids` as above; a matched file whose mod went unanswered is left
// out of it and gets no entry.
RemoteLookupResult lookup_mods_on_curseforge(const CatalogueAccess& access,
                                             const std::vector<std::string>& digests,
                                             const DigestPaths& paths, RemoteCache& cache);

}  // namespace brask::content
