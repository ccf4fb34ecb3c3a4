/*
 * Reads HTTP replies as JSON. read_json_reply parses a received body with the strict reader and
 * turns any failure into http_decode_error for the response URL. send_for_json passes the client's
 * error through unchanged and parses the body whatever its status.
 */
#include "http/json_reply.hpp"

#include "shared/strict_json.hpp"

namespace brask::http {

std::expected<SortedJson, HttpError> read_json_reply(const HttpResponse& response) {
  auto value = shared::read_json_text<SortedJson>(response.body);
  if (!value) return std::unexpected(http_decode_error(response.url));
  return std::move(*value);
}

std::expected<JsonReply, HttpError> send_for_json(const HttpRequest& request,
                                                  const HttpClient& client) {
  auto response = client.send(request);
  if (!response) return std::unexpected(std::move(response.error()));
  auto value = read_json_reply(*response);
  if (!value) return std::unexpected(std::move(value.error()));
  return JsonReply{response->status, std::move(*value)};
}

}  // namespace brask::http
