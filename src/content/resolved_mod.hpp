#pragma once

// `ResolvedMod`, the record of one installed mod: the metadata readers fill it, the catalogue
// identification adds to it, the local mod cache stores it and the interface receives it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "folder/data_location.hpp"
#include "shared/json.hpp"
#include "shared/record_fields.hpp"

namespace brask::content {

enum class ModFileLoader { Forge, Neoforge, Fabric, Quilt, Liteloader, Unknown, kCount };

enum class ContentPlatform { Modrinth, Curseforge, kCount };

// Requirements as the metadata declares them (a version-range text, a list of texts, an object),
// each copied unchanged.
struct ResolvedDepends {
  std::optional<SortedJson> minecraft;
  std::optional<SortedJson> java;
  std::optional<SortedJson> mod_loader;

  bool operator==(const ResolvedDepends&) const = default;
};

struct ResolvedAuthorInfo {
  std::string name;
  std::optional<std::map<std::string, std::string>> contact;

  bool operator==(const ResolvedAuthorInfo&) const = default;
};

struct ResolvedMod {
  // The mod file; every record of one file, embedded ones included, carries that file's path.
  std::filesystem::path path;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> version;
  ResolvedDepends depends;
  std::vector<ResolvedAuthorInfo> authors;
  std::optional<std::vector<std::string>> license;
  // A "data:image/png;base64,..." picture from the file, or the catalogue's icon address.
  std::optional<std::string> icon;
  ModFileLoader loader = ModFileLoader::Unknown;
  // The file is switched off by its name.
  bool disabled = false;
  // Found inside another mod file.
  bool embedded = false;
  std::optional<ContentPlatform> source;
  std::optional<std::string> source_id;
  std::optional<std::string> version_id;

  bool operator==(const ResolvedMod&) const = default;
};

// One entry of the local mod cache: the records of one file.
struct LocalCacheEntry {
  std::vector<ResolvedMod> mods;

  bool operator==(const LocalCacheEntry&) const = default;
};

// One listed file: its SHA-512 digest, its path and its records.
struct ModFileRecord {
  std::string digest;
  std::filesystem::path path;
  std::vector<ResolvedMod> mods;
};

std::string_view mod_file_loader_text(ModFileLoader loader);
std::expected<ModFileLoader, std::string> parse_mod_file_loader(std::string_view text);
std::string_view content_platform_text(ContentPlatform platform);
std::expected<ContentPlatform, std::string> parse_content_platform(std::string_view text);

// The records as a JSON array, each with its fourteen keys in order; fails with "path contains
// invalid UTF-8 characters" when a path is not valid text.
std::expected<Json, std::string> resolved_mods_to_json(const std::vector<ResolvedMod>& mods);

// The SHA-512 of a file's bytes as 128 lower-case hexadecimal digits.
std::expected<std::string, std::error_code> hash_file_sha512(const std::filesystem::path& path);

// Where the mod caches live: <cache>/mods.
std::filesystem::path mod_cache_dir(const folder::DataLocation& location);
std::filesystem::path mod_cache_dir();

// Whole seconds since the Unix epoch; 0 when the clock stands before it.
std::uint64_t unix_time_now();

}  // namespace brask::content

namespace brask::shared {

template <>
struct TextEnum<content::ModFileLoader> {
  static std::string_view text(content::ModFileLoader loader) {
    return content::mod_file_loader_text(loader);
  }
  static std::expected<content::ModFileLoader, std::string> parse(std::string_view text) {
    return content::parse_mod_file_loader(text);
  }
};

template <>
struct TextEnum<content::ContentPlatform> {
  static std::string_view text(content::ContentPlatform platform) {
    return content::content_platform_text(platform);
  }
  static std::expected<content::ContentPlatform, std::string> parse(std::string_view text) {
    return content::parse_content_platform(text);
  }
};

template <>
struct Record<content::ResolvedDepends> {
  static constexpr std::string_view name = "ResolvedDepends";
  static auto fields(content::ResolvedDepends& d) {
    return std::tuple{field("minecraft", d.minecraft), field("java", d.java),
                      field("mod_loader", d.mod_loader)};
  }
};

template <>
struct Record<content::ResolvedAuthorInfo> {
  static constexpr std::string_view name = "ResolvedAuthorInfo";
  static auto fields(content::ResolvedAuthorInfo& a) {
    return std::tuple{field("name", a.name), field("contact", a.contact)};
  }
};

template <>
struct Record<content::ResolvedMod> {
  static constexpr std::string_view name = "ResolvedMod";
  static auto fields(content::ResolvedMod& m) {
    return std::tuple{field("path", m.path),
                      field("name", m.name),
                      field("description", m.description),
                      field("version", m.version),
                      field("depends", m.depends),
                      field("authors", m.authors),
                      field("license", m.license),
                      field("icon", m.icon),
                      field("loader", m.loader),
                      field("disabled", m.disabled),
                      field_or_default("embedded", m.embedded),
                      field("source", m.source),
                      field("source_id", m.source_id),
                      field("version_id", m.version_id)};
  }
};

template <>
struct Record<content::LocalCacheEntry> {
  static constexpr std::string_view name = "LocalCacheEntry";
  static auto fields(content::LocalCacheEntry& e) { return std::tuple{field("mods", e.mods)}; }
};

}  // namespace brask::shared
