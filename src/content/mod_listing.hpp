#pragma once

// The installed mods of an instance: every regular file of its mods folder, hashed (SHA-512), its
// records taken from the local mod cache (local.json) when the content is known there and read
// from the archive otherwise, then identified on the catalogues, whose data is copied into them.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "content/remote_lookup.hpp"
#include "content/resolved_mod.hpp"

namespace brask::content {

// The regular files of a folder (links followed), in the order the file system lists them;
// entries that cannot be read are skipped, and a folder that cannot be listed has none.
std::vector<std::filesystem::path> collect_regular_files(const std::filesystem::path& folder);

// The SHA-512 of each file as 128 lower-case hexadecimal digits, side by side, in the files' order.
std::vector<std::expected<std::string, std::error_code>> hash_files(
    const std::vector<std::filesystem::path>& files);

// Every mod of the files of `mods_dir`, in the files' listing order, each file's records in the
// order its inspection gave them. It never fails: a file that cannot be hashed is left out, one
// that is no mod archive too, one whose metadata cannot be read is listed under its file name with
// loader "unknown"; each is logged under "content::mods::remote". `cache_dir` holds the mod caches
// (created when missing; nothing is listed when it cannot be). Files are hashed and new archives
// inspected side by side.
std::vector<ResolvedMod> resolve_instance_mods(const std::filesystem::path& mods_dir,
                                               const std::filesystem::path& cache_dir,
                                               const CatalogueAccess& access);

}  // namespace brask::content
