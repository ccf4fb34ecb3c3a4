#include "http/reply.hpp"

namespace brask::http {

std::expected<HttpResponse, HttpError> send_for_text(HttpRequest request, ReplyRules rules,
                                                     const HttpClient& client) {
  request.max_body = rules.cap;
  request.sink = nullptr;
  auto response = client.send(request);
  if (!response) return response;
  if (rules.status == StatusPolicy::Fail) {
    if (auto error = response->error_for_status()) return std::unexpected(std::move(*error));
  }
  return response;
}

std::expected<long, HttpError> send_for_status(HttpRequest request, const HttpClient& client) {
  request.sink = [](const HttpResponse&, std::string_view) { return true; };
  auto response = client.send(request);
  if (!response) return std::unexpected(std::move(response.error()));
  return response->status;
}

std::expected<SortedJson, HttpError> read_json_reply(const HttpResponse& response) {
  return read_record_reply<SortedJson>(response);
}

std::expected<Reply<SortedJson>, HttpError> send_for_json(HttpRequest request, ReplyRules rules,
                                                          const HttpClient& client) {
  return send_for_record<SortedJson>(std::move(request), rules, client);
}

}  // namespace brask::http
