#include "shell/protocol.hpp"

namespace brask::shell {

std::expected<Request, Json> parse_request(std::string_view text) {
  Json request = Json::parse(text, nullptr, false);
  if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
      !request["cmd"].is_string()) {
    return std::unexpected(request.is_object() && request.contains("id") ? request["id"] : Json());
  }
  return Request{request.contains("id") ? request["id"] : Json(), request["cmd"].get<std::string>(),
                 request.contains("args") ? request["args"] : Json::object()};
}

Json answer_message(const Json& id, const Answer& answer) {
  Json line = Json::object();
  line["id"] = id;
  line["ok"] = answer.has_value();
  if (answer) {
    line["value"] = *answer;
  } else {
    line["error"] = answer.error();
  }
  return line;
}

}  // namespace brask::shell
