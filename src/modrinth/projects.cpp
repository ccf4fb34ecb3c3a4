/*
 * Builds the Modrinth catalogue requests the interface needs and sends them through `get_json` or
 * `post_json` from the request helpers. Each call turns its parameters into path segments and
 * optional query pairs, all addressed to the mirror base, except translations, which are posted to
 * their own base. Only `get_multiple_projects` does more: `project_id_parts` cuts the ids into
 * parts whose encoded "ids" value fits the cap. One part is sent as a single request. Several
 * parts are asked in turn through one `CataloguePace`, and their reply arrays are joined in order.
 */
#include "modrinth/projects.hpp"

#include <fmt/format.h>

#include "http/catalogue.hpp"
#include "http/url.hpp"
#include "modrinth/request.hpp"

namespace brask::modrinth {
namespace {

// An absent value adds no pair, so the query holds only the given parameters, in the order the
// callers add them.
void add_pair(QueryPairs& pairs, std::string name, const std::optional<std::string>& value) {
  if (value) pairs.emplace_back(std::move(name), *value);
}

// Numbers go out as decimal text, so an offset of 20 becomes the pair offset=20.
void add_pair(QueryPairs& pairs, std::string name, const std::optional<std::uint64_t>& value) {
  if (value) pairs.emplace_back(std::move(name), std::to_string(*value));
}

}  // namespace

std::expected<SortedJson, ModrinthError> search_projects(const ModrinthEndpoints& endpoints,
                                                         const SearchParameters& params,
                                                         std::stop_token stop) {
  QueryPairs query;
  add_pair(query, "query", params.query);
  add_pair(query, "facets", params.facets);
  add_pair(query, "index", params.index);
  add_pair(query, "offset", params.offset);
  add_pair(query, "limit", params.limit);
  return get_json(endpoints.mirror_base, {"v2", "search"}, query, std::move(stop));
}

std::expected<SortedJson, ModrinthError> get_project(const ModrinthEndpoints& endpoints,
                                                     std::string_view id_or_slug,
                                                     std::stop_token stop) {
  // The id is passed whole as one segment, so a "/" inside a slug is escaped within that segment
  // rather than adding a path level.
  return get_json(endpoints.mirror_base, {"v2", "project", std::string(id_or_slug)}, {},
                  std::move(stop));
}

std::vector<std::vector<std::string>> project_id_parts(const std::vector<std::string>& ids,
                                                       std::size_t cap) {
  // The bytes a text takes in the query, encoded as the request encodes it.
  auto encoded = [](const std::string& text) {
    // Encoding a pair with an empty name yields "=" followed by the encoded text; dropping that
    // one byte leaves the text's own cost, e.g. "[]" gives "%5B%5D", 6 bytes.
    return http::form_urlencoded({{"", text}}).size() - 1;  // less the "="
  };
  // The brackets are charged once per part and the comma ("%2C", 3 bytes) once between
  // neighbouring ids.
  const std::size_t brackets = encoded("[]"), comma = encoded(",");
  // Starting with one empty part makes an empty `ids` give one empty part and keeps `parts.back()`
  // valid throughout.
  std::vector<std::vector<std::string>> parts(1);
  // Running byte count of the current part's encoded array text.
  std::size_t used = brackets;
  for (const auto& id : ids) {
    // The id costs its quoted JSON string, escapes included, after encoding: "ab" becomes
    // "%22ab%22", 8 bytes.
    std::size_t cost = encoded(Json(id).dump());
    // The first id of a part always goes in, even past the cap, so an over-long id gets a part of
    // its own and no part is left empty.
    if (!parts.back().empty()) {
      // Cap 16: ["ab"] uses 6 + 8 = 14, and adding "cd" would make 14 + 3 + 8 = 25 > 16, so "cd"
      // starts a new part; with cap 25 it fits exactly.
      if (used + comma + cost > cap) {
        parts.emplace_back();
        used = brackets;
      } else {
        // The comma is charged only when the id joins a part that already has ids.
        cost += comma;
      }
    }
    parts.back().push_back(id);
    used += cost;
  }
  return parts;
}

namespace {

QueryPairs projects_query(const std::vector<std::string>& ids) {
  // The value is the compact JSON array text; `get_request` form-encodes it, the same way
  // `project_id_parts` measures it.
  return {{"ids", Json(ids).dump()}};
}

}  // namespace

std::expected<http::HttpRequest, ModrinthError> projects_part_request(
    const ModrinthEndpoints& endpoints, const std::vector<std::string>& ids) {
  return get_request(endpoints.mirror_base, {"v2", "projects"}, projects_query(ids));
}

std::expected<SortedJson, ModrinthError> get_multiple_projects(const ModrinthEndpoints& endpoints,
                                                               const std::vector<std::string>& ids,
                                                               std::stop_token stop) {
  auto parts = project_id_parts(ids);
  // Everything fits one request, so its reply is returned as it came, an error body included.
  if (parts.size() == 1) {
    return get_json(endpoints.mirror_base, {"v2", "projects"}, projects_query(ids),
                    std::move(stop));
  }
  // A joined answer must not pass a missing part off as projects that do not exist: only a
  // part's array is an answer.
  http::CataloguePace pace(http::command_deadline());
  // Grows in part order, each part's projects appended after those of the parts before it.
  SortedJson joined = SortedJson::array();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Builds the `Network` error naming part i + 1 of parts.size() and that part's id count; it is
    // only called within the same iteration.
    auto failed = [&](std::string_view cause) {
      return std::unexpected(
          ModrinthError{ModrinthError::Kind::Network,
                        fmt::format("part {} of {} ({} ids) of the projects failed: {}", i + 1,
                                    parts.size(), parts[i].size(), cause)});
    };
    // Builds the same request `projects_part_request` offers to outside callers, so both share one
    // address form.
    auto request = projects_part_request(endpoints, parts[i]);
    if (!request) return std::unexpected(std::move(request.error()));
    // The URL is copied before the request is moved into `ask`, so a decode error can still name
    // it.
    std::string url = request->url;
    auto reply = pace.ask(std::move(*request), stop);
    if (!reply) return failed(reply.error().error.message);
    // A reply that is no array, such as an error object, fails the whole call, and the early
    // return leaves any later parts unasked.
    if (!reply->is_array()) return failed(http::http_decode_error(url).message);
    for (auto& project : *reply) joined.push_back(std::move(project));
  }
  return joined;
}

std::expected<SortedJson, ModrinthError> get_all_dependencies(const ModrinthEndpoints& endpoints,
                                                              std::string_view id,
                                                              std::stop_token stop) {
  return get_json(endpoints.mirror_base, {"v2", "project", std::string(id), "dependencies"}, {},
                  std::move(stop));
}

std::expected<SortedJson, ModrinthError> list_project_versions(
    const ModrinthEndpoints& endpoints, std::string_view id_or_slug,
    const ListProjectVersionsParams& params, std::stop_token stop) {
  QueryPairs query;
  add_pair(query, "loaders", params.loaders);
  add_pair(query, "game_versions", params.game_versions);
  add_pair(query, "featured", params.featured);
  add_pair(query, "include_changelog", params.include_changelog);
  return get_json(endpoints.mirror_base, {"v2", "project", std::string(id_or_slug), "version"},
                  query, std::move(stop));
}

std::expected<SortedJson, ModrinthError> get_project_translations(
    std::string_view translation_base, const std::vector<std::string>& project_ids,
    std::stop_token stop) {
  // Posts to translation_base + "/modrinth" with a JSON body whose "project_ids" field holds the
  // ids in order.
  return post_json(translation_base, {"modrinth"}, Json{{"project_ids", project_ids}},
                   std::move(stop));
}

}  // namespace brask::modrinth
