// A file of an instance's mods folder taken as a zip archive: its directory, its entries and
// the jars nested inside it, through every loader family's reader.
//
// Parser sources (for the coverage figure): src/content/mod_archive.cpp
//   src/content/mod_metadata/mod_file.cpp

#include <string>

#include "content/mod_archive.hpp"
#include "content/mod_metadata/mod_file.hpp"
#include "fuzz_target.hpp"

namespace brask::fuzz::mod_jar_target {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  // Caps small enough that inputs reach them; the order of the checks is what matters here.
  brask::content::ArchiveLimits limits;
  limits.metadata_entry = 64 << 10;
  limits.icon = 64 << 10;
  limits.nested_jar = 256 << 10;
  limits.nesting_depth = 3;
  limits.total_inflated = 1 << 20;
  auto archive =
      brask::content::ModArchive::open_bytes(std::string(brask::fuzz::as_text(data, size)), limits);
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive->entry_count() && i < 64; ++i) {
    (void)archive->entry_name(i);
  }
  (void)brask::content::parse_embedded_jar(*archive);
  (void)brask::content::read_jar_icon_data_url(*archive, "icon.png");
  return 0;
}

}  // namespace brask::fuzz::mod_jar_target

BRASK_FUZZ_TARGET(mod_jar);
