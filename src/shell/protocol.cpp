#include "shell/protocol.hpp"

namespace brask::shell {
namespace {

// The JSON library copies and reads values recursively, one call per level: a request nested
// deeper than any command's arguments would exhaust the stack, so it is refused unparsed.
constexpr int kMaxNesting = 128;

bool nested_too_deeply(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::expected<Request, Json> parse_request(std::string_view text) {
  if (nested_too_deeply(text)) return std::unexpected(Json());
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
