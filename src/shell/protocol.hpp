#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace brask::shell {

// The message shapes every transport shares: a call {"id", "cmd", "args"} and its answer
// {"id", "ok": true, "value"} or {"id", "ok": false, "error"}.
struct Request {
  Json id;
  std::string command;
  Json args;  // an object; missing args are {}
};

inline constexpr std::string_view kInvalidRequest =
    "invalid request: expected one JSON object with \"id\", \"cmd\" and \"args\" per line";

// The request in `text`; a text that is not one gives the id to answer (null when it has none).
std::expected<Request, Json> parse_request(std::string_view text);

Json answer_message(const Json& id, const Answer& answer);

}  // namespace brask::shell
