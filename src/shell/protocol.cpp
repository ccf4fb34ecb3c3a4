#include "shell/protocol.hpp"

namespace brask::shell {
namespace {

// The JSON library copies and reads values recursively, one call per level: a request nested
// deeper than any command's arguments would exhaust the stack, so it is refused. The parser
// itself keeps no call per level, and drops what lies deeper, so the id can still be answered.
constexpr int kMaxNesting = 128;

// Reads `text` as JSON without a call per level past kMaxNesting: deeper values are dropped and
// `too_deep` set. Discarded when the text is not JSON.
Json parse_bounded(std::string_view text, bool& too_deep) {
  return Json::parse(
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
}

constexpr std::string_view kSpace = " \t\r\n";
constexpr std::string_view kScalarEnd = ",}] \t\r\n";

// The end of the string that starts at `at` (its opening quote), whatever its escapes hold;
// npos when it does not end.
size_t skip_string(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the value that starts at `at`, told by quotes and brackets alone.
size_t skip_value(std::string_view text, size_t at) {
  if (at >= text.size()) return std::string_view::npos;
  if (text[at] == '"') return skip_string(text, at);
  if (text[at] != '{' && text[at] != '[') return text.find_first_of(kScalarEnd, at);
  size_t depth = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] == '"') {
      i = skip_string(text, i);
      if (i == std::string_view::npos) return i;
      --i;
    } else if (text[i] == '{' || text[i] == '[') {
      ++depth;
    } else if ((text[i] == '}' || text[i] == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The "id" of a line that does not read as a request (a lone surrogate or a byte that is not
// UTF-8 in its arguments, say), found by the object's structure alone, so that its caller can
// still match the refusal to the call; null when the line has none that reads.
Json id_of_unreadable(std::string_view text) {
  size_t at = text.find_first_not_of(kSpace);
  if (at == std::string_view::npos || text[at] != '{') return Json();
  ++at;
  while (true) {
    at = text.find_first_not_of(kSpace, at);
    if (at == std::string_view::npos || text[at] != '"') return Json();
    size_t key_end = skip_string(text, at);
    if (key_end == std::string_view::npos) return Json();
    std::string_view key = text.substr(at + 1, key_end - at - 2);
    at = text.find_first_not_of(kSpace, key_end);
    if (at == std::string_view::npos || text[at] != ':') return Json();
    at = text.find_first_not_of(kSpace, at + 1);
    if (at == std::string_view::npos) return Json();
    size_t value_end = skip_value(text, at);
    if (value_end == std::string_view::npos) value_end = text.size();
    if (key == "id") {
      bool too_deep = false;
      Json id = parse_bounded(text.substr(at, value_end - at), too_deep);
      return id.is_discarded() || too_deep ? Json() : id;
    }
    at = text.find_first_not_of(kSpace, value_end);
    if (at == std::string_view::npos || text[at] != ',') return Json();
    ++at;
  }
}

}  // namespace

std::expected<Request, Json> parse_request(std::string_view text) {
  bool too_deep = false;
  Json request = parse_bounded(text, too_deep);
  if (request.is_discarded()) return std::unexpected(id_of_unreadable(text));
  if (too_deep || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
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
