// The metadata texts of mod jars, each in the archive entry its reader looks for: Fabric's and
// Quilt's JSON, the Forge family's TOML, mcmod.info, LiteLoader's JSON, jar manifests and the
// list of nested jars. The entry goes into a small jar built here, beside an icon and a nested
// jar the metadata may name, so that each reader runs as it does on a real file.
//
// Parser sources (for the coverage figure): src/content/mod_metadata/fabric_mod.cpp
//   src/content/mod_metadata/quilt_mod.cpp src/content/mod_metadata/forge_mod.cpp
//   src/content/mod_metadata/mods_toml.cpp src/content/mod_metadata/mcmod_info.cpp
//   src/content/mod_metadata/jar_manifest.cpp src/content/mod_metadata/liteloader_mod.cpp
//   src/content/mod_metadata/metadata_json.cpp

#include <array>
#include <string>
#include <string_view>

#include "content/mod_archive.hpp"
#include "content/mod_metadata/jar_manifest.hpp"
#include "content/mod_metadata/mcmod_info.hpp"
#include "content/mod_metadata/mod_file.hpp"
#include "content/mod_metadata/mods_toml.hpp"
#include "fuzz_target.hpp"
#include "support/jar_builder.hpp"

namespace brask::fuzz::mod_metadata_target {

constexpr std::array<std::string_view, 10> kEntryNames = {"fabric.mod.json",
                                                          "quilt.mod.json",
                                                          "META-INF/mods.toml",
                                                          "META-INF/neoforge.mods.toml",
                                                          "mcmod.info",
                                                          "neimod.info",
                                                          "litemod.json",
                                                          "META-INF/MANIFEST.MF",
                                                          "META-INF/jarjar/metadata.json",
                                                          "META-INF/coremods.json"};

// The input: a byte choosing the entry's name, then the entry's text.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto name = kEntryNames[input.choice() % kEntryNames.size()];
  auto text = input.rest();

  static const std::string nested =
      brask::testing::JarBuilder()
          .add("fabric.mod.json", R"({"schemaVersion":1,"id":"inner","version":"1.0"})")
          .bytes();
  auto jar = brask::testing::JarBuilder()
                 .add(std::string(name), std::string(text), brask::testing::ZipMethod::Stored)
                 .add("icon.png", brask::testing::tiny_png(), brask::testing::ZipMethod::Stored)
                 .add("META-INF/jars/inner.jar", nested, brask::testing::ZipMethod::Stored)
                 .bytes();
  if (auto archive = brask::content::ModArchive::open_bytes(jar)) {
    (void)brask::content::parse_embedded_jar(*archive);
  }

  // The text readers on their own, without the archive around them.
  (void)brask::content::parse_mods_toml(text);
  (void)brask::content::parse_mcmod_info(text, false);
  (void)brask::content::parse_mcmod_info(text, true);
  (void)brask::content::parse_manifest(text);
  (void)brask::content::clean_metadata_text(text);
  return 0;
}

}  // namespace brask::fuzz::mod_metadata_target

BRASK_FUZZ_TARGET(mod_metadata);
