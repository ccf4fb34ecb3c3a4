#include "modrinth/team.hpp"

#include "http/catalogue.hpp"
#include "http/endpoints.hpp"
#include "http/json_reply.hpp"
#include "http/url.hpp"

namespace brask::modrinth {

ModrinthEndpoints modrinth_endpoints() {
  return {http::catalogue_mirror_base("/modrinth"),
          http::endpoint("modrinth_api", "https://api.modrinth.com/")};
}

std::expected<SortedJson, ModrinthError> fetch_team_members(const ModrinthEndpoints& endpoints,
                                                            std::string_view team_id,
                                                            std::stop_token stop) {
  auto url = http::with_path_segments(endpoints.official_base,
                                      {"v2", "team", std::string(team_id), "members"});
  if (!url) return std::unexpected(ModrinthError{ModrinthError::Kind::UrlParse, url.error()});
  auto reply = http::send_for_json(http::HttpRequest::get(std::move(*url))
                                       .with_stop(std::move(stop))
                                       .with_max_body(http::kCatalogueReplyCap));
  if (!reply) {
    return std::unexpected(ModrinthError{ModrinthError::Kind::Network, reply.error().message});
  }
  return std::move(reply->value);
}

}  // namespace brask::modrinth
