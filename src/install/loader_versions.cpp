/*
 * Builds the metadata paths for the Fabric and Quilt loader lists and fetches them as JSON
 * records. Quilt's list is re-sorted by loader version, and Fabric's is returned in the service's
 * order.
 */
#include "install/loader_versions.hpp"

#include <algorithm>

#include "http/url.hpp"
#include "install/services.hpp"

namespace brask::install {

template <class Loader>
std::string loader_versions_path(std::string_view mcversion) {
  return std::string(Loader::kVersionsPath) + http::path_segment(mcversion);
}
// Explicit instantiations for the two loaders, since the template is defined only in this file.
template std::string loader_versions_path<FabricMeta>(std::string_view);
template std::string loader_versions_path<QuiltMeta>(std::string_view);

void sort_quilt_versions(std::vector<QuiltVersion>& versions) {
  // std::string compares its bytes as unsigned chars, a proper prefix first.
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    // Greater-than gives descending order; the stable sort keeps the service's order among equal
    // versions.
    return a.loader.version > b.loader.version;
  });
}

std::expected<std::vector<FabricLoaderArtifact>, InstallError> fetch_fabric_versions(
    std::string_view mcversion, std::stop_token stop) {
  return fetch_record<std::vector<FabricLoaderArtifact>>(
      service_url(kFabricMeta, loader_versions_path<FabricMeta>(mcversion)), std::move(stop));
}

std::expected<std::vector<QuiltVersion>, InstallError> fetch_quilt_versions(
    std::string_view mcversion, std::stop_token stop) {
  auto versions = fetch_record<std::vector<QuiltVersion>>(
      service_url(kQuiltMeta, loader_versions_path<QuiltMeta>(mcversion)), std::move(stop));
  if (versions) sort_quilt_versions(*versions);
  return versions;
}

}  // namespace brask::install
