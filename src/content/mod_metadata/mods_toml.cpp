/*
 * Reads a mods.toml document into ModsToml. It strips leading byte order marks, parses TOML 1.1,
 * maps the named keys through the `Record` field lists, and then copies the "dependencies" table
 * whole, since its keys are mod ids that no fixed field list can name. Every error carries the
 * prefix "mods.toml: ".
 */
#include "content/mod_metadata/mods_toml.hpp"

#include <tuple>

#include "content/mod_archive.hpp"
#include "shared/toml_fields.hpp"

namespace brask::shared {

// Maps the camelCase keys of one `[[mods]]` table to the struct's members.
template <>
struct Record<content::ForgeModTomlMod> {
  static constexpr std::string_view name = "ForgeModTOMLMod";
  static auto fields(content::ForgeModTomlMod& m) {
    return std::tuple{field("modId", m.mod_id),
                      field("version", m.version),
                      field("displayName", m.display_name),
                      field("description", m.description),
                      field("logoFile", m.logo_file),
                      field("credits", m.credits),
                      field("authors", m.authors),
                      field("license", m.license),
                      field("displayURL", m.display_url)};
  }
};

// Every key but the dependency table, which is read by hand.
template <>
struct Record<content::ModsToml> {
  static constexpr std::string_view name = "ModsToml";
  static constexpr bool as_array = false;
  static auto fields(content::ModsToml& d) {
    return std::tuple{field("modLoader", d.mod_loader),
                      field("loaderVersion", d.loader_version),
                      field("license", d.license),
                      field("logoFile", d.logo_file),
                      field("credits", d.credits),
                      field("authors", d.authors),
                      field("displayURL", d.display_url),
                      field("issueTrackerURL", d.issue_tracker_url),
                      field("mods", d.mods)};
  }
};

}  // namespace brask::shared

namespace brask::content {

std::expected<ModsToml, ContentError> parse_mods_toml(std::string_view text) {
  // Gives every failure the same kind and prefix, whichever reader step produced it.
  auto failed = [](std::string_view why) {
    return std::unexpected(ContentError::mod_parse_failed("mods.toml: " + std::string(why)));
  };
  auto table =
      shared::toml::parse(strip_leading_byte_order_marks(text), shared::toml::Edition::V1_1);
  if (!table) return failed(table.error());
  // Kept as a `Value` so the dependency table can be looked up after the record reader has run.
  shared::toml::Value root(std::move(*table));
  auto document = shared::toml::Reader<ModsToml>::read(root);
  if (!document) return failed(document.error());
  // `root` was built from a table, so `as_table()` is not null here; without a "dependencies" key
  // the field stays empty.
  if (const shared::toml::Value* dependencies = root.as_table()->find("dependencies")) {
    const shared::toml::Table* by_mod = dependencies->as_table();
    // A non-table value, such as dependencies = 5, fails the whole document.
    if (!by_mod) return failed(shared::toml::invalid_type_text(*dependencies, "a map"));
    // Copied as is; the inner lists and tables are not checked here.
    document->dependencies = *by_mod;
  }
  return std::move(*document);
}

}  // namespace brask::content
