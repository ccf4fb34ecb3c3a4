#include "http/catalogue.hpp"

#include "http/endpoints.hpp"

namespace brask::http {

std::string catalogue_mirror_base(std::string_view path) {
  std::string base = endpoint("catalogue_mirror", kCatalogueMirror);
  while (base.ends_with('/')) base.pop_back();
  return base + std::string(path);
}

std::string translation_service_base() { return catalogue_mirror_base("/translate"); }

}  // namespace brask::http
