/*
 * Reads litemod.json into LiteLoaderModMetadata through read_metadata_json, which maps JSON keys
 * to members by the Record field list below. The metadata then becomes the jar's single
 * ResolvedMod, with the Liteloader loader.
 */
#include "content/mod_metadata/liteloader_mod.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "content/mod_metadata/metadata_json.hpp"

namespace brask::content {
namespace {

// `name` is the only non-optional member, and the tests show that a litemod.json without it fails
// to parse. `revision` is kept as raw JSON, so any type is accepted and judged later.
struct LiteLoaderModMetadata {
  std::string name;
  std::optional<std::string> mcversion;
  std::optional<SortedJson> revision;
  std::optional<std::string> author;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::optional<std::string> tweak_class;
  std::optional<std::vector<std::string>> depends_on;
  std::optional<std::string> inject_at;
  std::optional<std::vector<std::string>> required_apis;
  std::optional<std::vector<std::string>> class_transformer_classes;
};

}  // namespace
}  // namespace brask::content

namespace brask::shared {

template <>
struct Record<content::LiteLoaderModMetadata> {
  static constexpr std::string_view name = "LiteLoaderModMetadata";
  static auto fields(content::LiteLoaderModMetadata& m) {
    return std::tuple{field("name", m.name),
                      field("mcversion", m.mcversion),
                      field("revision", m.revision),
                      field("author", m.author),
                      field("version", m.version),
                      field("description", m.description),
                      field("url", m.url),
                      field("tweakClass", m.tweak_class),
                      field("dependsOn", m.depends_on),
                      field("injectAt", m.inject_at),
                      field("requiredApis", m.required_apis),
                      field("classTransformerClasses", m.class_transformer_classes)};
  }
};

}  // namespace brask::shared

namespace brask::content {

ModReadResult read_liteloader_mod(const ModArchive& archive) {
  auto metadata = read_metadata_json<LiteLoaderModMetadata>(archive, "litemod.json");
  // Errors from read_metadata_json pass through unchanged.
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  LiteLoaderModMetadata& m = *metadata;

  ResolvedMod mod;
  mod.name = m.name;
  if (m.version) {
    mod.version = m.version;
  } else {
    // Only a whole number in the unsigned 64-bit range counts as a revision.
    std::uint64_t revision = 0;
    if (m.revision && m.revision->is_number_unsigned()) {
      revision = m.revision->get<std::uint64_t>();
    }
    // With mcversion "1.12.2" and revision 5 this gives "1.12.2:5". A string, fractional or
    // negative revision gives 0, and a missing mcversion leaves the part before the colon empty,
    // as in ":0".
    mod.version = fmt::format("{}:{}", m.mcversion.value_or(""), revision);
  }
  mod.description = m.description;
  if (m.mcversion) mod.depends.minecraft = SortedJson(*m.mcversion);
  // The author stays one string, so "A, B" is a single author.
  if (m.author) mod.authors.push_back({*m.author, {}});
  mod.loader = ModFileLoader::Liteloader;
  return std::vector<ResolvedMod>{std::move(mod)};
}

}  // namespace brask::content
