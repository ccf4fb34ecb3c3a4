#include "shell/protocol.hpp"

namespace brask::shell {
namespace {

// The JSON library copies and reads values recursively, one call per level: a request nested
// deeper than any command's arguments would exhaust the stack, so it is refused. The parser
// itself keeps no call per level, and drops what lies deeper, so the id can still be answered.
constexpr int kMaxNesting = 128;

}  // namespace

std::expected<Request, Json> parse_request(std::string_view text) {
  bool too_deep = false;
  Json request = Json::parse(
      text,
      [&too_deep](int depth, Json::parse_event_t event, Json&) {
        if (depth < kMaxNesting || (event != Json::parse_event_t::object_start &&
                                    event != Json::parse_event_t::array_start)) {
          return true;
        }
        too_deep = true;
        return false;
      },
      false);
  if (too_deep || request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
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
