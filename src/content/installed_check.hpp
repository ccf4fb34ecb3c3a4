#pragma once

// Whether a catalogue project is among an instance's mod files, and which mods those files hold.
// It starts from identity.json, which knows the project of each file identified before: without a
// file of the project there, or without such a file in the mods folder, nothing more is read.

#include <filesystem>
#include <string_view>
#include <vector>

#include "content/remote_lookup.hpp"
#include "content/resolved_mod.hpp"

namespace brask::content {

struct ModInstalledInfo {
  // A file of the folder was matched to the project.
  bool installed = false;
  // The mods parsed from the matched files, with the catalogue's data; may be empty even so.
  std::vector<ResolvedMod> mods;
};

// Never fails: failures of caches, hashing, listing, lookups and parsing are logged under
// "content::mods::remote" or leave the files concerned out. A matched file's catalogue entry
// comes from the cache while fresh (under a day old), otherwise from one lookup of that file.
ModInstalledInfo check_mod_installed(const std::filesystem::path& mods_dir,
                                     const std::filesystem::path& cache_dir,
                                     ContentPlatform platform, std::string_view project_id,
                                     const CatalogueAccess& access);

}  // namespace brask::content
