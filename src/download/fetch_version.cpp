#include "download/fetch_version.hpp"

namespace brask::download {

std::expected<version::Version, shared::HttpError> fetch_version_json(
    std::expected<shared::HttpResponse, shared::HttpError> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  shared::HttpResponse response = std::move(*reply);
  auto version = version::deserialize_version(response.body);
  if (!version) return std::unexpected(shared::http_decode_error(response.url));
  return std::move(*version);
}

}  // namespace brask::download
