#pragma once

// The Modrinth catalogue as the interface browses it: searches, projects, their dependencies and
// versions through the catalogue mirror, and translated project descriptions from the mirror's
// translation service. Each call is one request; the reply is handed back as the service sent it
// (an error status with a JSON body included) and nothing is kept.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "http/http_client.hpp"
#include "modrinth/modrinth_error.hpp"
#include "modrinth/team.hpp"
#include "shared/json.hpp"
#include "shared/record_fields.hpp"

namespace brask::modrinth {

// A search as the interface words it. `facets` is the filter's JSON text, passed on as it is.
struct SearchParameters {
  std::optional<std::string> query;
  std::optional<std::string> facets;
  std::optional<std::string> index;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
};

// The filters of a version list; `loaders` and `game_versions` are JSON array texts and the two
// flags texts ("true"), all passed on as they are.
struct ListProjectVersionsParams {
  std::optional<std::string> loaders;
  std::optional<std::string> game_versions;
  std::optional<std::string> featured;
  std::optional<std::string> include_changelog;
};

// GET v2/search with the pairs query, facets, index, offset, limit in this order, each only when
// given.
std::expected<SortedJson, ModrinthError> search_projects(const ModrinthEndpoints& endpoints,
                                                         const SearchParameters& params,
                                                         std::stop_token stop = {});

// GET v2/project/<id or slug>, the id as one path segment.
std::expected<SortedJson, ModrinthError> get_project(const ModrinthEndpoints& endpoints,
                                                     std::string_view id_or_slug,
                                                     std::stop_token stop = {});

// The most bytes the "ids" query of one v2/projects request may take, form-encoded. Every id is
// in the address, and web servers refuse a request line past 8 KiB (414): a few hundred ids
// reach it. Half of it leaves room for any base address.
inline constexpr std::size_t kProjectIdsQueryCap = 4096;

// `ids` in order, cut into parts whose "ids" value (the compact JSON array text, form-encoded)
// takes at most `cap` bytes each; an id that alone takes more is a part of its own. No ids: one
// empty part.
std::vector<std::vector<std::string>> project_id_parts(const std::vector<std::string>& ids,
                                                       std::size_t cap = kProjectIdsQueryCap);

// GET v2/projects with the one pair "ids": `ids` as a compact JSON array text ("[]" for none),
// unsent, for a caller that reads the reply its own way (the identification of mod files, one
// part of `project_id_parts` at a time).
std::expected<http::HttpRequest, ModrinthError> projects_part_request(
    const ModrinthEndpoints& endpoints, const std::vector<std::string>& ids);

// The projects of `ids`, in that request once for each part of `project_id_parts`. Ids that fit
// in one request: its reply as it came, whatever its status. Otherwise the arrays of the parts
// joined in order, the parts asked one after the other within one command deadline; a part that
// brings no array (a failure, a status that is no success such as a busy catalogue's 429, a body
// of another kind) fails the whole with `Network`, naming the part and the cause ("part 2 of 3
// (250 ids) of the projects failed: HTTP status client error (429 Too Many Requests) for url
// (...)"), and no further part is asked.
std::expected<SortedJson, ModrinthError> get_multiple_projects(const ModrinthEndpoints& endpoints,
                                                               const std::vector<std::string>& ids,
                                                               std::stop_token stop = {});

// GET v2/project/<id>/dependencies.
std::expected<SortedJson, ModrinthError> get_all_dependencies(const ModrinthEndpoints& endpoints,
                                                              std::string_view id,
                                                              std::stop_token stop = {});

// GET v2/project/<id or slug>/version with the pairs loaders, game_versions, featured,
// include_changelog in this order, each only when given.
std::expected<SortedJson, ModrinthError> list_project_versions(
    const ModrinthEndpoints& endpoints, std::string_view id_or_slug,
    const ListProjectVersionsParams& params, std::stop_token stop = {});

// POST <translation service>/modrinth with {"project_ids": [the ids in order]}.
std::expected<SortedJson, ModrinthError> get_project_translations(
    std::string_view translation_base, const std::vector<std::string>& project_ids,
    std::stop_token stop = {});

}  // namespace brask::modrinth

namespace brask::shared {

template <>
struct Record<modrinth::SearchParameters> {
  static constexpr std::string_view name = "SearchParameters";
  static auto fields(modrinth::SearchParameters& v) {
    return std::tuple{field("query", v.query), field("facets", v.facets), field("index", v.index),
                      field("offset", v.offset), field("limit", v.limit)};
  }
};

template <>
struct Record<modrinth::ListProjectVersionsParams> {
  static constexpr std::string_view name = "ListProjectVersionsParams";
  static auto fields(modrinth::ListProjectVersionsParams& v) {
    return std::tuple{field("loaders", v.loaders), field("game_versions", v.game_versions),
                      field("featured", v.featured),
                      field("include_changelog", v.include_changelog)};
  }
};

}  // namespace brask::shared
