// The replies of the installation services, read as the install plugin reads them: the game's
// version manifest, the Fabric, Quilt and Forge loader lists with their orders, and the
// Java-runtime index and file manifests.
//
// Parser sources (for the coverage figure): src/install/version_manifest.cpp
//   src/install/loader_versions.cpp src/install/maven_versions.cpp
//   src/install/java_runtime_index.cpp

#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "install/java_runtime_index.hpp"
#include "install/loader_versions.hpp"
#include "install/maven_versions.hpp"
#include "install/version_manifest.hpp"
#include "shared/strict_json.hpp"

namespace brask::fuzz::install_replies_target {

// The input: a byte choosing the reply, then its body.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  using namespace brask::install;
  using brask::shared::read_json_text;
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto choice = input.choice() % 6;
  auto body = input.rest();
  switch (choice) {
    case 0:
      if (auto manifest = read_json_text<VersionManifest>(body)) {
        (void)find_version(*manifest, "1.20.1");
      }
      break;
    case 1:
      (void)read_json_text<std::vector<FabricLoaderArtifact>>(body);
      break;
    case 2:
      if (auto versions = read_json_text<std::vector<QuiltVersion>>(body)) {
        sort_quilt_versions(*versions);
      }
      break;
    case 3:
      if (auto versions = read_json_text<ForgeVersions>(body)) {
        for (auto& [game, list] : *versions) sort_forge_versions(list);
      }
      break;
    case 4:
      (void)java::read_java_runtime_index(body);
      break;
    default:
      (void)java::read_java_manifest(body);
      break;
  }
  return 0;
}

}  // namespace brask::fuzz::install_replies_target

BRASK_FUZZ_TARGET(install_replies);
