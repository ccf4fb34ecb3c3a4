#pragma once

#include <expected>

#include "http/http_client.hpp"
#include "version/version.hpp"

namespace brask::download {

// Reads a reply of the shared HTTP client as a version file, whatever its status: an error
// page fails only because it is not a version record. A failed request stays the client's
// error; a body that is not a version record is the client's decode error ("error decoding
// response body for url (<url>)").
std::expected<version::Version, http::HttpError> fetch_version_json(
    std::expected<http::HttpResponse, http::HttpError> reply);

}  // namespace brask::download
