#include "content/remote_lookup.hpp"

namespace brask::content {

CatalogueAccess CatalogueAccess::from_settings(std::stop_token stop) {
  return {modrinth::modrinth_endpoints(), curseforge::curseforge_endpoints(), std::move(stop)};
}

}  // namespace brask::content
