// The update service's reply: the release manifest, the version order it is compared in, and
// its publication date.
//
// Parser sources (for the coverage figure): src/update/manifest.cpp src/update/semver.cpp

#include "fuzz_target.hpp"
#include "shared/json.hpp"
#include "update/manifest.hpp"
#include "update/semver.hpp"

namespace brask::fuzz::release_manifest_target {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  auto text = brask::fuzz::as_text(data, size);
  // The updater's reading of a reply body (HttpResponse::json).
  brask::Json json;
  try {
    json = brask::Json::parse(text);
  } catch (const brask::Json::exception&) {
    // Not JSON: the texts are version orders and dates on their own.
    auto version = brask::update::parse_semver(text);
    if (version) (void)(*version <= *version);
    (void)brask::update::parse_rfc3339(text);
    return 0;
  }
  auto release = brask::update::parse_release_manifest(json, brask::update::kPlatformKey);
  if (!release) return 0;
  auto available = brask::update::parse_semver(release->version);
  auto current = brask::update::parse_semver("0.1.0");
  if (available && current) (void)(*available <= *current);
  return 0;
}

}  // namespace brask::fuzz::release_manifest_target

BRASK_FUZZ_TARGET(release_manifest);
