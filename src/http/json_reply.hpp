#pragma once

// Services whose replies are handed on as JSON values: the reply is read as JSON whatever its
// status, through the strict reader, so a hostile body can neither nest deeper than its limit nor
// hide a second value after the first.

#include <expected>

#include "http/http_client.hpp"
#include "shared/json.hpp"

namespace brask::http {

struct JsonReply {
  long status = 0;
  SortedJson value;
};

// A received body read as one JSON value; a body that is not JSON (an empty one too) is
// `http_decode_error`.
std::expected<SortedJson, HttpError> read_json_reply(const HttpResponse& response);

// Sends the request and reads the whole body as one JSON value. A failure to send or receive is
// the client's error; a body that is not JSON (an empty one too) is `http_decode_error`.
std::expected<JsonReply, HttpError> send_for_json(const HttpRequest& request,
                                                  const HttpClient& client = http_client());

}  // namespace brask::http
