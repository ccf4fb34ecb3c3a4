#pragma once

// The Modrinth client asks the catalogue mirror for everything but the members of a project's
// team, which only the official API answers.

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "http/http_client.hpp"
#include "modrinth/modrinth_error.hpp"
#include "shared/json.hpp"

namespace brask::modrinth {

struct ModrinthEndpoints {
  // The mirror's Modrinth part ("<catalogue mirror>/modrinth").
  std::string mirror_base;
  // The official API's root.
  std::string official_base;
};

// From the settings: the endpoints "catalogue_mirror" and "modrinth_api".
ModrinthEndpoints modrinth_endpoints();

// GET v2/team/<team_id>/members of the official API, `team_id` as one path segment. The reply is
// read as JSON whatever its status (a known team gives an array of members, an unknown one the
// service's error body). `Network` when sending or receiving fails or the body is not JSON;
// `UrlParse` when the base is no http or https URL.
std::expected<SortedJson, ModrinthError> fetch_team_members(const ModrinthEndpoints& endpoints,
                                                            std::string_view team_id,
                                                            std::stop_token stop = {});

// That request unsent, for a caller that reads the reply its own way.
std::expected<http::HttpRequest, ModrinthError> team_members_request(
    const ModrinthEndpoints& endpoints, std::string_view team_id);

}  // namespace brask::modrinth
