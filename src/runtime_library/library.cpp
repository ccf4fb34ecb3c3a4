/*
 * Builds a library source's download URL: the path is split at slashes, empty segments from
 * repeated or edge slashes are dropped, and the rest are appended to the endpoint's address.
 */
#include "runtime_library/library.hpp"

#include "http/endpoints.hpp"
#include "http/url.hpp"

namespace brask::runtime_library {

std::expected<std::string, std::string> LibrarySource::url() const {
  std::vector<std::string> segments;
  std::string_view rest = path;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    if (!segment.empty()) segments.emplace_back(segment);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return http::with_path_segments(http::endpoint(endpoint, fallback), segments);
}

}  // namespace brask::runtime_library
