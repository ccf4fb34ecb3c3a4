#pragma once

// Every call to the CurseForge catalogue goes through one request core: a base address, path
// segments, optional parameters and, for the official API only, its key. On top of it, the rule
// that asks the catalogue mirror first and the official API only when the mirror has nothing
// useful, and the fetch of one mod. Replies are handed back as JSON values, unmapped: callers pick
// what they need.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "curseforge/curseforge_error.hpp"
#include "http/catalogue.hpp"
#include "shared/json.hpp"

namespace brask::curseforge {

// The official API's game identifier of the game.
inline constexpr std::string_view kGameId = "432";

struct CurseforgeEndpoints {
  // The mirror's CurseForge part ("<catalogue mirror>/curseforge").
  std::string mirror_base;
  // The official API's root.
  std::string official_base;
  // The official API's key, sent to it alone (header "x-api-key"); empty: none is sent.
  std::string api_key;
};

// From the settings: the endpoints "catalogue_mirror" and "curseforge_api", and the key
// "curseforge_api_key" of the same overrides file, empty unless it is set there.
CurseforgeEndpoints curseforge_endpoints();

// One exchange: `segments` appended to `base` as one path segment each ("." and ".." left out);
// with POST, `params` of any kind is the JSON body; with any other method, an object's members
// become the query (`params_to_query_pairs`, form-encoded) and any other value is ignored. The
// reply is read as JSON whatever its status. `Network` when sending or receiving fails or the body
// is not JSON; `UrlParse` when `base` is not an http or https URL. It ends by `deadline` at the
// latest, when one is given (the HTTP client's own deadline holds in any case).
std::expected<SortedJson, CurseforgeError> send_curseforge_request(
    std::string_view base, std::string_view method, const std::vector<std::string>& segments,
    const std::optional<SortedJson>& params, const std::optional<std::string>& api_key,
    std::stop_token stop = {},
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The request of `send_curseforge_request`, unsent (failures as there): for a caller that reads
// the reply its own way. With a key it follows no redirect.
std::expected<http::HttpRequest, CurseforgeError> curseforge_request(
    std::string_view base, std::string_view method, const std::vector<std::string>& segments,
    const std::optional<SortedJson>& params, const std::optional<std::string>& api_key);

// The mirror's part of a command's time: it may use at most this fraction (one over it) of what
// is left when it is asked.
inline constexpr int kMirrorShare = 3;

// The mirror first, without the key. Its reply stands when it is an object whose "data" is a
// boolean, a number, or a non-empty text, array or object; otherwise (a failure too) it is
// dropped without a trace and the official API is asked once, with the key, and its outcome is
// the result. Both requests end by one deadline (`http::command_deadline()` unless given), and
// the mirror by a third of the time to it (`kMirrorShare`): a mirror that never answers leaves
// the official API the other two thirds, never a deadline anew. A request that gets no answer
// fails with a text naming its URL.
std::expected<SortedJson, CurseforgeError> request_mirror_then_official(
    const CurseforgeEndpoints& endpoints, std::string_view method,
    const std::vector<std::string>& segments, const std::optional<SortedJson>& params,
    std::stop_token stop = {},
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The same rule as the identification of mod files reads it: both requests go through `pace`,
// so only a reply with a success status and a JSON body is an answer, and a refusal holds the
// requests after it (the official API's too). The mirror's answer stands when it is useful;
// otherwise the official API's answer is the result, and its failure or refusal the fault.
std::expected<SortedJson, http::CatalogueFault> ask_mirror_then_official(
    const CurseforgeEndpoints& endpoints, http::CataloguePace& pace, std::string_view method,
    const std::vector<std::string>& segments, const std::optional<SortedJson>& params,
    const std::stop_token& stop);

// Whether the mirror's reply says something: an object whose "data" is a boolean or a number
// (zero and false included), or a text, array or object with something in it.
bool is_useful_mirror_reply(const SortedJson& reply);

// An object's members in ascending byte order of their names: null members left out, a text
// taken as it is, any other value as its compact JSON text.
std::vector<std::pair<std::string, std::string>> params_to_query_pairs(const SortedJson& object);

}  // namespace brask::curseforge
