#pragma once

// One exchange with a Modrinth service: the address is a base with path segments appended, the
// reply is read whole as JSON whatever its status, and the service's own error bodies (an unknown
// project's 404) are values like any other.

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http_client.hpp"
#include "modrinth/modrinth_error.hpp"
#include "shared/json.hpp"

namespace brask::modrinth {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The GET of `get_json` below, unsent: for a caller that reads the reply its own way (the
// identification of mod files, through `http::CataloguePace`). `UrlParse` as below.
std::expected<http::HttpRequest, ModrinthError> get_request(
    std::string_view base, const std::vector<std::string>& segments, const QueryPairs& query);

// GET `base` with each of `segments` appended as one path segment ("." and ".." left out) and
// `query` as its form-encoded query, in the given order (no pairs: no query part). `UrlParse`
// when `base` is no http or https URL; `Network` when sending or receiving fails or the body is
// not JSON.
std::expected<SortedJson, ModrinthError> get_json(std::string_view base,
                                                  const std::vector<std::string>& segments,
                                                  const QueryPairs& query, std::stop_token stop);

// POST `body` as compact JSON to `base` with `segments` appended; failures as above.
std::expected<SortedJson, ModrinthError> post_json(std::string_view base,
                                                   const std::vector<std::string>& segments,
                                                   const Json& body, std::stop_token stop);

}  // namespace brask::modrinth
