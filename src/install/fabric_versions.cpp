/*
 * Fetches the Fabric metadata service's loader listing for one game version and decodes it into
 * the records declared in the header.
 */
#include "install/fabric_versions.hpp"

#include "http/url.hpp"
#include "install/services.hpp"

namespace brask::install {

std::string fabric_versions_path(std::string_view mcversion) {
  return "/v2/versions/loader/" + http::path_segment(mcversion);
}

std::expected<std::vector<FabricLoaderArtifact>, InstallError> fetch_fabric_versions(
    std::string_view mcversion, std::stop_token stop) {
  return fetch_record<std::vector<FabricLoaderArtifact>>(
      service_url(kFabricMeta, fabric_versions_path(mcversion)), std::move(stop));
}

}  // namespace brask::install
