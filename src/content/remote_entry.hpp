#pragma once

// What the catalogues say about installed mod files: one `RemoteCacheEntry` per file and
// catalogue, kept for a day with its time stamp, and the identity of a file on each catalogue.
// The listing copies an entry's data into the file's mods (`apply_remote_entry`).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "content/resolved_mod.hpp"
#include "shared/record_fields.hpp"

namespace brask::content {

struct RemoteCacheEntry {
  ContentPlatform platform = ContentPlatform::Modrinth;
  std::string project_id;
  std::optional<std::string> version_id;
  // Empty when the catalogue gives none.
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon_url;
  std::vector<std::string> authors;
  std::optional<std::string> download_url;
  std::optional<std::string> version_number;
  // Loaders the file is made for (CurseForge names none).
  std::vector<std::string> loaders;
  std::vector<std::string> game_versions;

  bool operator==(const RemoteCacheEntry&) const = default;
};

struct CachedRemoteEntry {
  // Whole seconds since the Unix epoch when the catalogue answered.
  std::uint64_t ts = 0;
  RemoteCacheEntry entry;

  bool operator==(const CachedRemoteEntry&) const = default;
};

// Which project each catalogue knows a file as; absent when its last lookup there found nothing
// or there was none.
struct IdentityEntry {
  std::optional<std::string> modrinth;
  std::optional<std::string> curseforge;

  bool operator==(const IdentityEntry&) const = default;
};

// Keyed by the file's SHA-512 digest.
using RemoteCache = std::map<std::string, CachedRemoteEntry>;
using IdentityCache = std::map<std::string, IdentityEntry>;
using RemoteEntries = std::map<std::string, RemoteCacheEntry>;
// For each digest a lookup was asked about: the project when found.
using ProjectIds = std::map<std::string, std::optional<std::string>>;

struct RemoteLookupResult {
  RemoteEntries found;
  ProjectIds ids;

  // What the catalogue says about a file: kept here and, stamped `now`, in the catalogue's cache.
  void add(const std::string& digest, RemoteCacheEntry entry, std::uint64_t now,
           RemoteCache& cache);
};

// An entry serves for a day; one stamped in the future counts as just made.
inline constexpr std::uint64_t kRemoteEntryLifetime = 86'400;
bool is_fresh(const CachedRemoteEntry& cached, std::uint64_t now);

// Copies what the catalogue knows into a mod: a non-empty name, description, icon and version, the
// authors when there are any, the loader when the file's own metadata named none ("neoforge"
// counts as "forge"), and always the catalogue, project and version identifiers.
void apply_remote_entry(ResolvedMod& mod, const RemoteCacheEntry& entry);

}  // namespace brask::content

namespace brask::shared {

template <>
struct Record<content::RemoteCacheEntry> {
  static constexpr std::string_view name = "RemoteCacheEntry";
  static auto fields(content::RemoteCacheEntry& e) {
    return std::tuple{field("platform", e.platform),
                      field("project_id", e.project_id),
                      field("version_id", e.version_id),
                      field("name", e.name),
                      field("description", e.description),
                      field("icon_url", e.icon_url),
                      field("authors", e.authors),
                      field("download_url", e.download_url),
                      field("version_number", e.version_number),
                      field("loaders", e.loaders),
                      field("game_versions", e.game_versions)};
  }
};

// One flat object on disk: "ts" first, then the entry's members.
template <>
struct Record<content::CachedRemoteEntry> {
  static constexpr std::string_view name = "CachedRemoteEntry";
  static auto fields(content::CachedRemoteEntry& c) {
    return std::tuple_cat(std::tuple{field("ts", c.ts)},
                          Record<content::RemoteCacheEntry>::fields(c.entry));
  }
};

template <>
struct Record<content::IdentityEntry> {
  static constexpr std::string_view name = "IdentityEntry";
  static auto fields(content::IdentityEntry& e) {
    return std::tuple{field("modrinth", e.modrinth), field("curseforge", e.curseforge)};
  }
};

}  // namespace brask::shared
