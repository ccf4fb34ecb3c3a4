/*
 * Reads the mods of a Forge-family jar by first reading every descriptor entry once into a map
 * keyed by entry name. It then tries them in a fixed order: neoforge.mods.toml, else mods.toml;
 * then mcmod.info, neimod.info and cccmod.info; last, the manifest's tweaker and core-plugin
 * headers. On the TOML and JSON paths, each entry becomes a ResolvedMod through from_toml or
 * from_mcmod_info, followed by the mods of the jars that read_jar_in_jar yields. On the manifest
 * path, one ManifestMod is built, a tweak meta file may override it, and it is then converted. The
 * manifest is parsed before any descriptor because from_toml needs its Implementation-Version.
 */
#include "content/mod_metadata/forge_mod.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "content/mod_metadata/jar_manifest.hpp"
#include "content/mod_metadata/mcmod_info.hpp"
#include "content/mod_metadata/mods_toml.hpp"
#include "shared/strict_json.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

// Entry names are compared exactly, so "./mcmod.info" or "META-INF\\mods.toml" is not picked up.
constexpr std::string_view kManifest = "META-INF/MANIFEST.MF";
constexpr std::string_view kModsToml = "META-INF/mods.toml";
constexpr std::string_view kNeoForgeModsToml = "META-INF/neoforge.mods.toml";

// The JSON descriptors in the order they are tried, and whether each is read with its raw line
// breaks mended.
constexpr std::array<std::pair<std::string_view, bool>, 3> kInfoFiles = {
    {{"mcmod.info", false}, {"neimod.info", true}, {"cccmod.info", true}}};

using Collected = std::map<std::string_view, std::string>;

// Every descriptor the archive holds, read whole; of two entries of one name the later counts.
Collected collect_descriptors(const ModArchive& archive) {
  Collected out;
  for (size_t i = 0; i < archive.entry_count(); ++i) {
    std::string_view name = archive.entry_name(i);
    bool wanted = name == kManifest || name == kModsToml || name == kNeoForgeModsToml;
    // The three JSON descriptors are wanted too; their mending flag plays no part here.
    for (const auto& [info, fix] : kInfoFiles) wanted = wanted || name == info;
    if (!wanted) continue;
    // A failed read stores nothing and keeps whatever an earlier entry of this name stored; a
    // readable later entry replaces it.
    if (auto bytes = archive.read(i, EntryUse::Metadata)) out.insert_or_assign(name, *bytes);
  }
  return out;
}

// Returns a pointer into `files`, or nullptr when the entry was not collected; it stays valid
// while `files` lives.
const std::string* collected(const Collected& files, std::string_view name) {
  auto it = files.find(name);
  return it == files.end() ? nullptr : &it->second;
}

// Looks a header up by its exact, case-sensitive name and returns a copy of its value.
std::optional<std::string> header(const std::map<std::string, std::string>& manifest,
                                  const std::string& name) {
  auto it = manifest.find(name);
  if (it == manifest.end()) return std::nullopt;
  return it->second;
}

// Without a logo path there is no icon; with one, read_jar_icon_data_url decides, and in the tests
// a path to an absent entry gives no icon.
std::optional<std::string> icon_of(const ModArchive& archive,
                                   const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return read_jar_icon_data_url(archive, *path);
}

// The version range of the last dependency table of `mod_id` for each of the three
// requirements.
ResolvedDepends toml_depends(const ModsToml& document, const std::optional<std::string>& mod_id) {
  ResolvedDepends out;
  if (!document.dependencies || !mod_id) return out;
  // `dependencies` is keyed by mod id, so "[[dependencies.first]]" serves only the mod whose modId
  // is "first"; a missing key or a non-array value leaves every range empty.
  const shared::toml::Value* list = document.dependencies->find(*mod_id);
  if (!list || !list->as_array()) return out;
  for (const auto& item : *list->as_array()) {
    const shared::toml::Table* table = item.as_table();
    // Items that are not tables, or that lack a string modId, are skipped.
    if (!table) continue;
    const shared::toml::Value* id_value = table->find("modId");
    const std::string* id = id_value ? id_value->as_string() : nullptr;
    if (!id) continue;
    // An absent or non-string versionRange leaves `range` empty, and that empty value still
    // overwrites: a later "forge" table without a range clears the "[47,)" an earlier one set. Ids
    // other than minecraft, java, forge and neoforge are ignored.
    std::optional<SortedJson> range;
    if (const shared::toml::Value* v = table->find("versionRange"); v && v->as_string()) {
      range = SortedJson(*v->as_string());
    }
    if (*id == "minecraft") {
      out.minecraft = std::move(range);
    } else if (*id == "java") {
      out.java = std::move(range);
    } else if (*id == "forge" || *id == "neoforge") {
      out.mod_loader = std::move(range);
    }
  }
  return out;
}

ResolvedMod from_toml(const ModArchive& archive, const ModsToml& document,
                      const ForgeModTomlMod& entry, ModFileLoader loader,
                      const std::optional<std::string>& jar_version) {
  ResolvedMod mod;
  // The name falls back from displayName to modId to an empty string.
  mod.name = entry.display_name ? *entry.display_name : entry.mod_id.value_or("");
  mod.description = entry.description;
  mod.version = entry.version;
  // The build fills this placeholder from the jar's manifest.
  if (mod.version == "${file.jarVersion}" && jar_version) mod.version = jar_version;
  // A mod's own authors, license and logoFile win over the file-level ones. Authors stay one
  // string, so "Solo, Duo" is a single author.
  if (const auto& authors = entry.authors ? entry.authors : document.authors) {
    mod.authors.push_back({*authors, {}});
  }
  if (const auto& license = entry.license ? entry.license : document.license) {
    mod.license = std::vector<std::string>{*license};
  }
  mod.icon = icon_of(archive, entry.logo_file ? entry.logo_file : document.logo_file);
  // Without a modId the mod gets no dependency ranges.
  mod.depends = toml_depends(document, entry.mod_id);
  mod.loader = loader;
  return mod;
}

ResolvedMod from_mcmod_info(const ModArchive& archive, const ForgeModMcmodInfo& entry) {
  ResolvedMod mod;
  mod.name = entry.name ? *entry.name : entry.modid.value_or("");
  mod.description = entry.description;
  // The "${file.jarVersion}" placeholder is not filled on this path.
  mod.version = entry.version;
  // Authors gather from authorList, then authors, then author, so all three add up: A, B, C in the
  // tests.
  for (const auto* names : {&entry.author_list, &entry.authors}) {
    if (!*names) continue;
    for (const auto& name : **names) mod.authors.push_back({name, {}});
  }
  if (entry.author) mod.authors.push_back({*entry.author, {}});
  mod.icon = icon_of(archive, entry.logo_file);
  // mcversion is taken as the Minecraft range as written, e.g. "1.7.10".
  if (entry.mcversion) mod.depends.minecraft = SortedJson(*entry.mcversion);
  mod.loader = ModFileLoader::Forge;
  return mod;
}

// Holds the headers' values so that apply_tweak_meta_file can override each one before
// from_manifest turns the record into a ResolvedMod.
struct ManifestMod {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> description;
  std::optional<std::string> url;
};

// A core plugin's class name without its package and the "Plugin" at its end:
// com.example.FooPlugin gives Foo.
std::string core_plugin_name(std::string_view value) {
  while (value.ends_with(".class")) value.remove_suffix(6);
  // Both loops repeat. "com.example.FooPluginPlugin.class.class" loses two ".class" suffixes and
  // keeps "FooPluginPlugin" after the last dot. It then loses two "Plugin" suffixes to give "Foo".
  if (size_t dot = value.rfind('.'); dot != std::string_view::npos) value.remove_prefix(dot + 1);
  while (value.ends_with("Plugin")) value.remove_suffix(6);
  // Can be empty, as for "com.example.Plugin"; from_manifest then takes no id from it.
  return std::string(value);
}

// A tweaker's own meta file, "META-INF/<TweakMetaFile>", overrides what the headers say.
void apply_tweak_meta_file(const ModArchive& archive, const std::string& file, ManifestMod& mod) {
  // A missing meta file leaves the header values as they are.
  auto text = read_jar_entry_to_string(archive, "META-INF/" + file);
  if (!text) return;
  // Byte-order marks are stripped first; text that does not parse, or is not an object, changes
  // nothing.
  auto meta = shared::read_json_text<SortedJson>(strip_leading_byte_order_marks(*text));
  if (!meta || !meta->is_object()) return;
  for (auto [key, target] :
       {std::pair{"id", &mod.id}, std::pair{"name", &mod.name}, std::pair{"version", &mod.version},
        std::pair{"description", &mod.description}, std::pair{"url", &mod.url}}) {
    auto it = meta->find(key);
    // Only string values override; values of other types leave the header value.
    if (it != meta->end() && it->is_string()) *target = it->get<std::string>();
  }
  auto authors = meta->find("authors");
  if (authors == meta->end() || !authors->is_array()) return;
  std::vector<std::string> names;
  for (const auto& author : *authors) {
    if (author.is_string()) names.push_back(author.get<std::string>());
  }
  // Only string authors count, so ["x",1,"z"] gives x and z; an array with no strings keeps the
  // TweakAuthor list.
  if (!names.empty()) mod.authors = std::move(names);
}

ModReadResult from_manifest(const ModArchive& archive,
                            const std::map<std::string, std::string>& manifest) {
  // No manifest entry, or one with no headers, means no mod.
  if (manifest.empty()) return std::unexpected(ContentError::not_a_mod_file());
  ManifestMod record;
  record.id = header(manifest, "TweakName");
  // The name starts as the TweakName and may later be replaced by the core-plugin name or by the
  // meta file.
  record.name = record.id;
  record.version = header(manifest, "TweakVersion");
  if (auto authors = header(manifest, "TweakAuthor")) {
    record.authors.emplace();
    std::string_view rest = *authors;
    while (true) {
      size_t comma = rest.find(',');
      // Every comma splits, and pieces are trimmed but kept when empty: "a, ,b," gives "a", "",
      // "b", "". For the last piece, substr with npos takes the remainder.
      record.authors->emplace_back(shared::trim_unicode_whitespace(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // FMLCorePlugin is consulted only when TweakName is absent, so "TweakName: T" with a core plugin
  // still gives "T".
  if (!record.id) {
    if (auto plugin = header(manifest, "FMLCorePlugin")) {
      std::string name = core_plugin_name(*plugin);
      if (!name.empty()) {
        record.id = name;
        record.name = name;
      }
    }
  }
  // The meta file is applied after both header sources, so its id and name override them, and it
  // can supply an id when neither header did.
  if (auto meta_file = header(manifest, "TweakMetaFile")) {
    apply_tweak_meta_file(archive, *meta_file, record);
  }
  if (!record.id) return std::unexpected(ContentError::not_a_mod_file());

  ResolvedMod mod;
  mod.name = record.name ? *record.name : *record.id;
  mod.description = record.description;
  mod.version = record.version;
  if (record.authors) {
    for (auto& name : *record.authors) mod.authors.push_back({std::move(name), {}});
  }
  // Mods from the manifest carry no icon, license or dependencies.
  mod.loader = ModFileLoader::Forge;
  return std::vector<ResolvedMod>{std::move(mod)};
}

}  // namespace

ModReadResult read_forge_mod(const ModArchive& archive) {
  Collected files = collect_descriptors(archive);

  std::map<std::string, std::string> manifest;
  // The manifest is decoded leniently as UTF-8; with no manifest the map stays empty, which
  // from_manifest reports as not a mod.
  if (const std::string* text = collected(files, kManifest)) {
    manifest = parse_manifest(shared::utf8_lossy(*text));
  }
  std::optional<std::string> jar_version = header(manifest, "Implementation-Version");

  // neoforge.mods.toml is preferred; when present, mods.toml is not read at all and the mods get
  // the Neoforge loader.
  std::string_view toml_name = kNeoForgeModsToml;
  ModFileLoader loader = ModFileLoader::Neoforge;
  const std::string* toml = collected(files, kNeoForgeModsToml);
  if (!toml) {
    toml_name = kModsToml;
    loader = ModFileLoader::Forge;
    toml = collected(files, kModsToml);
  }
  if (toml) {
    auto document = parse_mods_toml(shared::utf8_lossy(*toml));
    // A TOML parse or shape error ends the read with the entry name as prefix, even when an
    // mcmod.info could have described the mod.
    if (!document) {
      return std::unexpected(ContentError::mod_parse_failed(std::string(toml_name) + ": " +
                                                            document.error().display()));
    }
    // A missing or empty mods array falls through to the JSON descriptors rather than giving an
    // empty list.
    if (document->mods && !document->mods->empty()) {
      std::vector<ResolvedMod> out;
      for (const auto& entry : *document->mods) {
        out.push_back(from_toml(archive, *document, entry, loader, jar_version));
      }
      // Nested jar mods follow the descriptor's own mods.
      for (auto& nested : read_jar_in_jar(archive)) out.push_back(std::move(nested));
      return out;
    }
  }

  for (const auto& [name, fix_newlines] : kInfoFiles) {
    const std::string* text = collected(files, name);
    if (!text) continue;
    auto entries = parse_mcmod_info(shared::utf8_lossy(*text), fix_newlines);
    // A broken JSON descriptor ends the read; its error is returned as parse_mcmod_info made it,
    // with no entry name added.
    if (!entries) return std::unexpected(std::move(entries.error()));
    // An empty list moves on to the next file in kInfoFiles.
    if (entries->empty()) continue;
    std::vector<ResolvedMod> out;
    for (const auto& entry : *entries) out.push_back(from_mcmod_info(archive, entry));
    for (auto& nested : read_jar_in_jar(archive)) out.push_back(std::move(nested));
    return out;
  }

  return from_manifest(archive, manifest);
}

}  // namespace brask::content
