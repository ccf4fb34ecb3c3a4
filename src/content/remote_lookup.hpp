#pragma once

// Asking the two catalogues which projects installed mod files belong to: Modrinth by the files'
// SHA-512 digests (through the catalogue mirror, team members from the official API), CurseForge
// by their fingerprints (the mirror first, then the official API). Each lookup reduces the answers
// to `RemoteCacheEntry`s, puts them into the catalogue's cache map with the time of the answer,
// and says which project each asked digest belongs to. Failures are logged under
// "content::mods::remote" and give no results; a lookup never fails.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "content/remote_entry.hpp"
#include "curseforge/request.hpp"
#include "modrinth/team.hpp"

namespace brask::content {

// Whom the lookups ask, and the clock of their time stamps.
struct CatalogueAccess {
  modrinth::ModrinthEndpoints modrinth;
  curseforge::CurseforgeEndpoints curseforge;
  std::stop_token stop;
  std::function<std::uint64_t()> clock = unix_time_now;

  // The endpoints and the CurseForge key from the settings.
  static CatalogueAccess from_settings(std::stop_token stop = {});
};

// Digest -> the file it was read from.
using DigestPaths = std::map<std::string, std::filesystem::path>;

// One version-files request for all digests, the projects they name in as many requests as keep
// each address short (`modrinth::get_projects_in_parts`), then one members request per distinct
// team of the identified files, a few at a time. `ids` holds every asked digest (absent when not
// found) once the catalogue has answered; when it could not be asked, `ids` is empty, since a
// failure says nothing about which project a file belongs to; a file whose project was in a part
// that failed, or whose team went unanswered because the lookup was stopped, is left out of it
// likewise (and gets no entry).
RemoteLookupResult lookup_mods_on_modrinth(const CatalogueAccess& access,
                                           const std::vector<std::string>& digests,
                                           RemoteCache& cache);

// The files are fingerprinted side by side; one fingerprints request for all, then one mod
// request per match. A digest without a path or whose file cannot be read is not asked. `ids` as
// above.
RemoteLookupResult lookup_mods_on_curseforge(const CatalogueAccess& access,
                                             const std::vector<std::string>& digests,
                                             const DigestPaths& paths, RemoteCache& cache);

}  // namespace brask::content
