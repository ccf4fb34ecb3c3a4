/*
 * Builds a URL by appending path segments to a base and then adding a form-encoded query, and
 * sends it for a JSON reply. `get_request` builds only the GET and `get_json` sends it.
 * `post_json` builds the URL without a query and attaches a JSON body. Both send through `send`,
 * which attaches the stop token, reads the reply with `kCatalogueReply`, and turns any failure
 * into `Network`. URL faults surface as `UrlParse` before anything is sent.
 */
#include "modrinth/request.hpp"

#include "http/catalogue.hpp"
#include "http/url.hpp"

namespace brask::modrinth {
namespace {

ModrinthError url_error(std::string message) {
  return {ModrinthError::Kind::UrlParse, std::move(message)};
}

std::expected<SortedJson, ModrinthError> send(http::HttpRequest request, std::stop_token stop) {
  // The stop token goes on the request before sending, so cancelling it can reach the exchange in
  // progress.
  request.with_stop(std::move(stop));
  auto reply = http::send_for_json(std::move(request), http::kCatalogueReply);
  if (!reply) {
    // Any failure from `send_for_json`, a body that is not JSON included, is reported as `Network`
    // with the client's message.
    return std::unexpected(ModrinthError{ModrinthError::Kind::Network, reply.error().message});
  }
  return std::move(reply->value);
}

}  // namespace

std::expected<http::HttpRequest, ModrinthError> get_request(
    std::string_view base, const std::vector<std::string>& segments, const QueryPairs& query) {
  auto url = http::with_path_segments(base, segments);
  // The query is applied only when the path step succeeded; an error from either step returns as
  // `UrlParse`.
  if (url) url = http::with_form_query(*url, query);
  if (!url) return std::unexpected(url_error(std::move(url.error())));
  return http::HttpRequest::get(std::move(*url));
}

std::expected<SortedJson, ModrinthError> get_json(std::string_view base,
                                                  const std::vector<std::string>& segments,
                                                  const QueryPairs& query, std::stop_token stop) {
  auto request = get_request(base, segments, query);
  if (!request) return std::unexpected(std::move(request.error()));
  return send(std::move(*request), std::move(stop));
}

std::expected<SortedJson, ModrinthError> post_json(std::string_view base,
                                                   const std::vector<std::string>& segments,
                                                   const Json& body, std::stop_token stop) {
  auto url = http::with_path_segments(base, segments);
  if (!url) return std::unexpected(url_error(std::move(url.error())));
  auto request = http::HttpRequest::post(std::move(*url)).with_json(body);
  return send(std::move(request), std::move(stop));
}

}  // namespace brask::modrinth
