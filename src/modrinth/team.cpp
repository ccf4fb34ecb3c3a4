/*
 * Builds the two base addresses and asks the official API, not the mirror, for a team's members.
 * The request builder and the fetch share one path helper, so both address the same URL.
 */
#include "modrinth/team.hpp"

#include "http/catalogue.hpp"
#include "http/endpoints.hpp"
#include "modrinth/request.hpp"

namespace brask::modrinth {

ModrinthEndpoints modrinth_endpoints() {
  // The mirror base is the catalogue mirror followed by "/modrinth"; the official base comes from
  // the "modrinth_api" endpoint setting.
  return {http::catalogue_mirror_base("/modrinth"),
          http::endpoint("modrinth_api", "https://api.modrinth.com/")};
}

namespace {

std::vector<std::string> team_members_path(std::string_view team_id) {
  // The team id is kept as one segment, so a "/" in it is escaped rather than splitting the path.
  return {"v2", "team", std::string(team_id), "members"};
}

}  // namespace

std::expected<http::HttpRequest, ModrinthError> team_members_request(
    const ModrinthEndpoints& endpoints, std::string_view team_id) {
  return get_request(endpoints.official_base, team_members_path(team_id), {});
}

std::expected<SortedJson, ModrinthError> fetch_team_members(const ModrinthEndpoints& endpoints,
                                                            std::string_view team_id,
                                                            std::stop_token stop) {
  return get_json(endpoints.official_base, team_members_path(team_id), {}, std::move(stop));
}

}  // namespace brask::modrinth
