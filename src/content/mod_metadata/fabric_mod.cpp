/*
 * Reads an archive's "fabric.mod.json" into FabricModMetadata and turns it into ResolvedMod
 * records: the archive's own mod first, then the mods of the nested jars its "jars" list names.
 * The two Record specialisations tie each JSON key to a member for the shared reader, so every key
 * the file may hold is declared, but read_fabric_mod copies only name, id, description, version,
 * three dependencies, authors, license, icon and jars into the result. Read failures come back
 * unchanged as the result's error.
 */
#include "content/mod_metadata/fabric_mod.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "content/mod_metadata/metadata_json.hpp"
#include "content/mod_metadata/mod_icon.hpp"

namespace brask::content {
namespace {

// One element of the "jars" list; only its "file" member is bound, and a missing "file" fails the
// whole read.
struct JarsEntry {
  std::string file;
};

using DependencyMap = std::map<std::string, SortedJson>;

// Members that are not optional must be present; a missing schemaVersion is an error.
// schema_version is a uint8_t, so -1, 1.0 and 256 are all rejected when reading.
struct FabricModMetadata {
  std::uint8_t schema_version = 0;
  std::string id;
  std::string version;
  std::optional<std::vector<std::string>> provides;
  std::optional<std::string> environment;
  std::optional<IgnoredJson> entrypoints;
  std::optional<std::vector<JarsEntry>> jars;
  std::optional<IgnoredJson> language_adapters;
  std::optional<IgnoredJson> mixins;
  std::optional<DependencyMap> depends;
  std::optional<DependencyMap> recommends;
  std::optional<DependencyMap> suggests;
  std::optional<DependencyMap> breaks;
  std::optional<DependencyMap> conflicts;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<IgnoredJson> contact;
  std::optional<std::vector<SortedJson>> authors;
  std::optional<std::vector<IgnoredJson>> contributors;
  std::optional<SortedJson> license;
  std::optional<ModIcon> icon;
  std::optional<IgnoredJson> custom;
};

}  // namespace
}  // namespace brask::content

namespace brask::shared {

template <>
struct Record<content::JarsEntry> {
  static constexpr std::string_view name = "JarsEntry";
  static auto fields(content::JarsEntry& j) { return std::tuple{field("file", j.file)}; }
};

// Binds the camelCase JSON keys to the snake_case members. A key that appears twice in the file is
// rejected, not overwritten.
template <>
struct Record<content::FabricModMetadata> {
  static constexpr std::string_view name = "FabricModMetadata";
  // The tuple holds bindings to m's own members, so the reader fills the struct directly.
  static auto fields(content::FabricModMetadata& m) {
    return std::tuple{field("schemaVersion", m.schema_version),
                      field("id", m.id),
                      field("version", m.version),
                      field("provides", m.provides),
                      field("environment", m.environment),
                      field("entrypoints", m.entrypoints),
                      field("jars", m.jars),
                      field("languageAdapters", m.language_adapters),
                      field("mixins", m.mixins),
                      field("depends", m.depends),
                      field("recommends", m.recommends),
                      field("suggests", m.suggests),
                      field("breaks", m.breaks),
                      field("conflicts", m.conflicts),
                      field("name", m.name),
                      field("description", m.description),
                      field("contact", m.contact),
                      field("authors", m.authors),
                      field("contributors", m.contributors),
                      field("license", m.license),
                      field("icon", m.icon),
                      field("custom", m.custom)};
  }
};

}  // namespace brask::shared

namespace brask::content {
namespace {

// Gives the raw version requirement for one dependency id. A missing depends map and a missing key
// both give nullopt. The value stays as JSON, so "~1.20", [">=0.15","<1"] and 17 all pass through
// unchanged.
std::optional<SortedJson> dependency(const std::optional<DependencyMap>& depends,
                                     const std::string& key) {
  if (!depends) return std::nullopt;
  auto it = depends->find(key);
  if (it == depends->end()) return std::nullopt;
  return it->second;
}

}  // namespace

ModReadResult read_fabric_mod(const ModArchive& archive) {
  auto metadata = read_metadata_json<FabricModMetadata>(archive, "fabric.mod.json");
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  FabricModMetadata& m = *metadata;

  ResolvedMod mod;
  // Falls back to the id when "name" is absent or null. An empty name string is kept as "".
  mod.name = m.name ? *m.name : m.id;
  mod.description = m.description;
  mod.version = m.version;
  mod.depends.minecraft = dependency(m.depends, "minecraft");
  // The "fabricloader" dependency is stored under the loader-neutral mod_loader slot.
  mod.depends.mod_loader = dependency(m.depends, "fabricloader");
  mod.depends.java = dependency(m.depends, "java");
  if (m.authors) {
    // Each entry keeps its place even when author_name finds no name: ["jelly", {"x":1}, 7] gives
    // three authors, the last two with empty names. The contact is left empty.
    for (const auto& author : *m.authors) mod.authors.push_back({author_name(author), {}});
  }
  if (m.license) mod.license = license_texts(*m.license, false);
  // The icon's path is chosen first, then read from this archive. A path with no such entry gives
  // no icon.
  if (m.icon) mod.icon = read_jar_icon_data_url(archive, choose_icon_path(*m.icon));
  mod.loader = ModFileLoader::Fabric;

  // The archive's own record always comes first, and append_nested_jars adds the nested mods after
  // it.
  std::vector<ResolvedMod> out;
  out.push_back(std::move(mod));
  if (m.jars) {
    std::vector<std::string> names;
    names.reserve(m.jars->size());
    // The file names are moved out of m because m is not used again.
    for (auto& jar : *m.jars) names.push_back(std::move(jar.file));
    append_nested_jars(archive, names, out);
  }
  return out;
}

}  // namespace brask::content
