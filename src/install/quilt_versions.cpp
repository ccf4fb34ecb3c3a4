/*
 * Fetches the Quilt loader list for one game version from the Quilt metadata service and orders it
 * by loader version, highest first. fetch_quilt_versions builds the path, fetches the record and
 * then sorts it.
 */
#include "install/quilt_versions.hpp"

#include <algorithm>

#include "http/url.hpp"
#include "install/services.hpp"

namespace brask::install {

std::string quilt_versions_path(std::string_view mcversion) {
  return "/v3/versions/loader/" + http::path_segment(mcversion);
}

void sort_quilt_versions(std::vector<QuiltVersion>& versions) {
  // std::string compares its bytes as unsigned chars, a proper prefix first.
  std::stable_sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    // Greater-than makes the order descending, so "1.0.1" comes before "1.0". stable_sort keeps
    // loaders with equal version strings in the service's order.
    return a.loader.version > b.loader.version;
  });
}

std::expected<std::vector<QuiltVersion>, InstallError> fetch_quilt_versions(
    std::string_view mcversion, std::stop_token stop) {
  auto versions = fetch_record<std::vector<QuiltVersion>>(
      service_url(kQuiltMeta, quilt_versions_path(mcversion)), std::move(stop));
  // Only a successful fetch is sorted. An error passes through unchanged.
  if (versions) sort_quilt_versions(*versions);
  return versions;
}

}  // namespace brask::install
