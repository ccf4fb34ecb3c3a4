#include "modrinth/team.hpp"

#include "http/catalogue.hpp"
#include "http/endpoints.hpp"
#include "modrinth/request.hpp"

namespace brask::modrinth {

ModrinthEndpoints modrinth_endpoints() {
  return {http::catalogue_mirror_base("/modrinth"),
          http::endpoint("modrinth_api", "https://api.modrinth.com/")};
}

std::expected<SortedJson, ModrinthError> fetch_team_members(const ModrinthEndpoints& endpoints,
                                                            std::string_view team_id,
                                                            std::stop_token stop) {
  return get_json(endpoints.official_base, {"v2", "team", std::string(team_id), "members"}, {},
                  std::move(stop));
}

}  // namespace brask::modrinth
