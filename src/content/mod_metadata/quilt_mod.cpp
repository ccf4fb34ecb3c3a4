/*
 * Reads quilt.mod.json into one ResolvedMod for the archive, then appends the records of the
 * nested jars it lists. The private structs mirror the JSON for the strict reader: IgnoredJson
 * members are only checked for well-formedness, and SortedJson members keep their raw value for
 * the licence and dependency mappings. `read_quilt_mod` maps name, description, version,
 * dependencies, authors, licence and icon, then calls `append_nested_jars` with the "jars" list.
 */
#include "content/mod_metadata/quilt_mod.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "content/mod_metadata/metadata_json.hpp"
#include "content/mod_metadata/mod_icon.hpp"

namespace brask::content {
namespace {

struct QuiltMetadata {
  std::optional<std::string> name;
  std::optional<std::string> description;
  // Person to role; the persons become the authors, in the document's order.
  std::optional<TextMembers> contributors;
  std::optional<std::map<std::string, std::string>> contact;
  std::optional<SortedJson> license;
  std::optional<ModIcon> icon;
  std::optional<ModIcon> fabric_icon;
};

struct QuiltLoaderData {
  std::string group;
  std::string id;
  std::string version;
  std::optional<std::vector<IgnoredJson>> provides;
  std::optional<QuiltMetadata> metadata;
  std::optional<IgnoredJson> entrypoints;
  std::optional<std::vector<std::string>> jars;
  std::optional<IgnoredJson> language_adapters;
  std::optional<std::vector<SortedJson>> depends;
  std::optional<std::vector<IgnoredJson>> breaks;
  std::optional<std::string> load_type;
  std::optional<IgnoredJson> minecraft;
};

struct QuiltModMetadata {
  std::uint8_t schema_version = 0;
  QuiltLoaderData quilt_loader;
  std::optional<IgnoredJson> mixin;
};

}  // namespace
}  // namespace brask::content

namespace brask::shared {

template <>
struct Record<content::QuiltMetadata> {
  static constexpr std::string_view name = "QuiltMetadata";
  static auto fields(content::QuiltMetadata& m) {
    return std::tuple{field("name", m.name),
                      field("description", m.description),
                      field("contributors", m.contributors),
                      field("contact", m.contact),
                      field("license", m.license),
                      field("icon", m.icon),
                      field("fabric_icon", m.fabric_icon)};
  }
};

template <>
struct Record<content::QuiltLoaderData> {
  static constexpr std::string_view name = "QuiltLoaderData";
  static auto fields(content::QuiltLoaderData& l) {
    return std::tuple{
        field("group", l.group),         field("id", l.id),
        field("version", l.version),     field("provides", l.provides),
        field("metadata", l.metadata),   field("entrypoints", l.entrypoints),
        field("jars", l.jars),           field("language_adapters", l.language_adapters),
        field("depends", l.depends),     field("breaks", l.breaks),
        field("load_type", l.load_type), field("minecraft", l.minecraft)};
  }
};

template <>
struct Record<content::QuiltModMetadata> {
  static constexpr std::string_view name = "QuiltModMetadata";
  static auto fields(content::QuiltModMetadata& m) {
    return std::tuple{field("schema_version", m.schema_version),
                      field("quilt_loader", m.quilt_loader), field("mixin", m.mixin)};
  }
};

}  // namespace brask::shared

namespace brask::content {
namespace {

// Each dependency names itself by a text alone (any version, "*") or by an object's "id" with
// its "versions" as given; of several for one name, the last counts.
ResolvedDepends quilt_depends(const std::vector<SortedJson>& depends) {
  ResolvedDepends out;
  for (const auto& element : depends) {
    std::string name;
    // The default for a bare text, and for an object without "versions".
    SortedJson value = "*";
    if (element.is_string()) {
      name = element.get<std::string>();
    } else if (element.is_object()) {
      auto id = element.find("id");
      // An object without a text "id" keeps an empty name and so matches none of the names below.
      if (id != element.end() && id->is_string()) name = id->get<std::string>();
      // "versions" is copied whatever its JSON kind.
      if (auto versions = element.find("versions"); versions != element.end()) value = *versions;
    } else {
      continue;
    }
    if (name == "minecraft") {
      out.minecraft = std::move(value);
    } else if (name == "quilt_loader" || name == "fabricloader") {
      out.mod_loader = std::move(value);
    } else if (name == "java") {
      out.java = std::move(value);
    }
  }
  return out;
}

}  // namespace

ModReadResult read_quilt_mod(const ModArchive& archive) {
  auto metadata = read_metadata_json<QuiltModMetadata>(archive, "quilt.mod.json");
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  QuiltLoaderData& loader = metadata->quilt_loader;
  const std::optional<QuiltMetadata>& m = loader.metadata;

  ResolvedMod mod;
  // Without a metadata name the mod is shown by its id.
  mod.name = m && m->name ? *m->name : loader.id;
  if (m) mod.description = m->description;
  mod.version = loader.version;
  if (loader.depends) mod.depends = quilt_depends(*loader.depends);
  if (m && m->contributors) {
    // Only the contributor keys are kept; their roles are dropped.
    for (const auto& [person, role] : m->contributors->entries) mod.authors.push_back({person, {}});
  }
  // With `object_name` set, {"name":"MIT"} gives ["MIT"] too.
  if (m && m->license) mod.license = license_texts(*m->license, true);
  if (m) {
    // "fabric_icon" is used only when "icon" is absent.
    const std::optional<ModIcon>& icon = m->icon ? m->icon : m->fabric_icon;
    if (icon) mod.icon = read_jar_icon_data_url(archive, choose_icon_path(*icon));
  }
  mod.loader = ModFileLoader::Quilt;

  std::vector<ResolvedMod> out;
  out.push_back(std::move(mod));
  // Nested records come after the mod's own and are marked embedded by `append_nested_jars`.
  if (loader.jars) append_nested_jars(archive, *loader.jars, out);
  return out;
}

}  // namespace brask::content
