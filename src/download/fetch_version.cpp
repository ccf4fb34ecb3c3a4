/*
 * Turns a raw HTTP reply into a version record, passing transport errors through unchanged and
 * reporting an unparseable body as a decode error for the reply's URL.
 */
#include "download/fetch_version.hpp"

namespace brask::download {

std::expected<version::Version, http::HttpError> fetch_version_json(
    std::expected<http::HttpResponse, http::HttpError> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  http::HttpResponse response = std::move(*reply);
  auto version = version::deserialize_version(response.body);
  if (!version) return std::unexpected(http::http_decode_error(response.url));
  return std::move(*version);
}

}  // namespace brask::download
