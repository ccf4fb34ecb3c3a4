/*
 * Builds, sends and reads CurseForge catalogue requests. `curseforge_request` turns a base, path
 * segments, parameters and an optional key into an unsent HTTP request, and
 * `send_curseforge_request` sends it and maps every failure to a `Network` error.
 * `mirror_then_official` holds the shared rule: it asks the mirror without the key under a share
 * of the deadline, then the official API with the key under the whole deadline. Two entry points
 * plug a sender into that rule. `request_mirror_then_official` sends directly, while
 * `ask_mirror_then_official` routes both requests through a `CataloguePace`.
 */
#include "curseforge/request.hpp"

#include <fmt/format.h>

#include "http/catalogue.hpp"
#include "http/endpoints.hpp"
#include "http/http_client.hpp"
#include "http/url.hpp"

namespace brask::curseforge {
namespace {

// Every failure after the request is built ends as this kind, so callers see one kind for both
// transport and decoding trouble.
CurseforgeError network(std::string message) {
  return {CurseforgeError::Kind::Network, std::move(message)};
}

}  // namespace

CurseforgeEndpoints curseforge_endpoints() {
  return {http::catalogue_mirror_base("/curseforge"),
          http::endpoint("curseforge_api", "https://api.curseforge.com/"),
          http::endpoint("curseforge_api_key", "")};
}

bool is_useful_mirror_reply(const SortedJson& reply) {
  if (!reply.is_object()) return false;
  auto data = reply.find("data");
  if (data == reply.end()) return false;
  // Zero and false still count as an answer, so a mirror replying `{"data":0}` stands and the
  // official API is not asked.
  if (data->is_boolean() || data->is_number()) return true;
  if (data->is_string()) return !data->get_ref<const std::string&>().empty();
  // An empty text, array or object, a null, or any other kind says nothing, so the official API is
  // asked.
  if (data->is_array() || data->is_object()) return !data->empty();
  return false;
}

std::vector<std::pair<std::string, std::string>> params_to_query_pairs(const SortedJson& object) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!object.is_object()) return pairs;
  // SortedJson keeps its members in ascending byte order of their names.
  for (const auto& [name, value] : object.items()) {
    // Null members add no pair. For example, `{"b":null,"a":"x y","c":[1,2]}` gives `a="x y"` and
    // `c="[1,2]"`.
    if (value.is_null()) continue;
    // A text goes in without its JSON quotes. Other values are dumped compactly, and the `replace`
    // handler substitutes invalid UTF-8 instead of throwing.
    pairs.emplace_back(
        name, value.is_string() ? value.get<std::string>()
                                : value.dump(-1, ' ', false, SortedJson::error_handler_t::replace));
  }
  return pairs;
}

std::expected<http::HttpRequest, CurseforgeError> curseforge_request(
    std::string_view base, std::string_view method, const std::vector<std::string>& segments,
    const std::optional<SortedJson>& params, const std::optional<std::string>& api_key) {
  // This is the only failure point before any send. It covers a base that is not an absolute http
  // or https URL, such as a relative path or a `data:` URL.
  auto url = http::with_path_segments(base, segments);
  if (!url) return std::unexpected(CurseforgeError{CurseforgeError::Kind::UrlParse, url.error()});
  http::HttpRequest request;
  request.method = std::string(method);
  // The POST branch is checked first, so a POST sends `params` of any JSON kind as its body, with
  // null members kept.
  if (params && method == "POST") {
    request.with_body(params->dump(-1, ' ', false, SortedJson::error_handler_t::replace),
                      "application/json");
  } else if (params && params->is_object()) {
    auto queried = http::with_form_query(*url, params_to_query_pairs(*params));
    if (!queried) {
      return std::unexpected(CurseforgeError{CurseforgeError::Kind::UrlParse, queried.error()});
    }
    url = std::move(queried);
  }
  request.url = std::move(*url);
  // The mirror is always given no key by `mirror_then_official`, so only the official request
  // carries the header.
  if (api_key) {
    // A redirect would carry the key to whatever server it names.
    request.with_header("x-api-key", *api_key).without_redirects();
  }
  return request;
}

std::expected<SortedJson, CurseforgeError> send_curseforge_request(
    std::string_view base, std::string_view method, const std::vector<std::string>& segments,
    const std::optional<SortedJson>& params, const std::optional<std::string>& api_key,
    std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> deadline) {
  auto request = curseforge_request(base, method, segments, params, api_key);
  if (!request) return std::unexpected(std::move(request.error()));
  // The stop token and deadline are attached here rather than in `curseforge_request`, because the
  // paced path sets its own deadline and hands the stop token to the pace instead.
  request->with_stop(std::move(stop));
  request->deadline = deadline;
  // The URL is copied before the request is moved into `send_for_json`, so the error text can
  // still name it.
  std::string sent_to = request->url;
  auto reply = http::send_for_json(std::move(*request), http::kCatalogueReply);
  if (!reply) {
    // The transport's own text ("Operation timed out after ...") says nothing of where it went,
    // and a command asks two places one after the other.
    if (reply.error().kind == http::HttpError::Kind::Transport) {
      return std::unexpected(network(
          fmt::format("error sending request for url ({}): {}", sent_to, reply.error().message)));
    }
    // Other error kinds keep the HTTP layer's text unchanged.
    return std::unexpected(network(std::move(reply.error().message)));
  }
  return std::move(reply->value);
}

namespace {

// The mirror without the key, then, unless its reply stands, the official API with it: `send(base,
// key, deadline)` sends one of them. Both end by one deadline, the mirror by its share of it.
template <class Send>
auto mirror_then_official(const CurseforgeEndpoints& endpoints,
                          std::optional<std::chrono::steady_clock::time_point> deadline,
                          Send send) {
  // One end point serves both requests. Without a given deadline it is the command's deadline.
  auto until = deadline.value_or(http::command_deadline());
  {
    // The mirror gets a share of what is left, so that one that never answers leaves the
    // official API the rest rather than nothing.
    auto now = std::chrono::steady_clock::now();
    // For example, with 9 s left and `kMirrorShare` 3, the mirror must finish within 3 s and the
    // official API keeps the time up to `until`. If `until` has already passed, the mirror gets
    // `until` itself rather than a time in the past.
    auto mirror_until = until > now ? now + (until - now) / kMirrorShare : until;
    auto mirrored = send(endpoints.mirror_base, std::optional<std::string>(), mirror_until);
    // A failed or useless mirror reply is dropped here, so its error never reaches the caller.
    if (mirrored && is_useful_mirror_reply(*mirrored)) return mirrored;
  }
  std::optional<std::string> key;
  // An empty key becomes no key: the official request then has no header and still follows
  // redirects.
  if (!endpoints.api_key.empty()) key = endpoints.api_key;
  return send(endpoints.official_base, key, until);
}

}  // namespace

std::expected<SortedJson, CurseforgeError> request_mirror_then_official(
    const CurseforgeEndpoints& endpoints, std::string_view method,
    const std::vector<std::string>& segments, const std::optional<SortedJson>& params,
    std::stop_token stop, std::optional<std::chrono::steady_clock::time_point> deadline) {
  // The lambda captures by reference, which holds because it runs, at most twice, inside this
  // call.
  return mirror_then_official(endpoints, deadline,
                              [&](std::string_view base, const std::optional<std::string>& key,
                                  std::chrono::steady_clock::time_point until) {
                                return send_curseforge_request(base, method, segments, params, key,
                                                               stop, until);
                              });
}

std::expected<SortedJson, http::CatalogueFault> ask_mirror_then_official(
    const CurseforgeEndpoints& endpoints, http::CataloguePace& pace, std::string_view method,
    const std::vector<std::string>& segments, const std::optional<SortedJson>& params,
    const std::stop_token& stop) {
  return mirror_then_official(
      endpoints, std::nullopt,
      [&](std::string_view base, const std::optional<std::string>& key,
          std::chrono::steady_clock::time_point until)
          -> std::expected<SortedJson, http::CatalogueFault> {
        auto request = curseforge_request(base, method, segments, params, key);
        if (!request) {
          // A request that cannot be built becomes a `Transport` fault with no second field,
          // because `CatalogueFault` has no URL-parse kind.
          return std::unexpected(http::CatalogueFault{
              {http::HttpError::Kind::Transport, std::move(request.error().message)},
              std::nullopt});
        }
        // Only the deadline is set on the request here; the stop token goes to `pace.ask`.
        request->deadline = until;
        return pace.ask(std::move(*request), stop);
      });
}

}  // namespace brask::curseforge
