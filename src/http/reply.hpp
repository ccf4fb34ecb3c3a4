#pragma once

// The one way a reply of an outside service is read into memory. Every caller names what a
// status from 400 to 599 means to it and how much of a body it keeps; a body read as JSON goes
// through the strict reader, so a hostile reply can neither nest deeper than its limit nor hide a
// second value after the first.
//
//   auto reply = http::send_for_record<Profile>(
//       std::move(request), {.status = http::StatusPolicy::HandBack, .cap = kMaxReplyBytes});
//
// Only a body streamed to a file (a download) goes through `HttpClient::send` with a sink.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/http_client.hpp"
#include "shared/json.hpp"
#include "shared/strict_json.hpp"

namespace brask::http {

// What a status from 400 to 599 does to a reply.
enum class StatusPolicy {
  // Every status comes back with its body, for the caller to judge: a service whose error page
  // is read like any other reply fails only for what the page lacks.
  HandBack,
  // The reply fails with `http_status_error` (HttpError::Kind::Status); its body is dropped.
  Fail,
  // The reply must be the document itself: any status outside 200 to 299 fails as `Fail` does,
  // and so does a web page with a 2xx status or 511 (`document_fault`). A network's sign-in page
  // answers for any address, so a file that is never a web page must not be taken from one.
  Document,
};

struct ReplyRules {
  StatusPolicy status = StatusPolicy::HandBack;
  // A longer body ends the transfer with HttpError::Kind::TooLarge ("the reply is larger than
  // <cap> bytes") as it arrives.
  std::size_t cap = HttpRequest::kDefaultMaxBody;
};

// A reply whose body was read as T.
template <class T>
struct Reply {
  long status = 0;
  std::string url;  // after redirects
  T value;
};

// Sends the request and keeps the body as it came: status, final URL, headers and body.
std::expected<HttpResponse, HttpError> send_for_text(HttpRequest request, ReplyRules rules,
                                                     const HttpClient& client = http_client());

// Sends the request and reads the status alone; the body is thrown away as it arrives, so it
// needs no cap.
std::expected<long, HttpError> send_for_status(HttpRequest request,
                                               const HttpClient& client = http_client());

// Whether a body is a web page: it begins (after white space) with markup, and its first tags
// are a page's or its Content-Type says HTML. JSON, a digest and a zip never are, nor is a
// document that opens with an XML declaration and has none of a page's tags, whatever its type.
bool is_web_page(std::string_view body, std::string_view content_type = {});
bool is_web_page(const HttpResponse& response);

// "the answer for url (<url>) is a web page (HTTP status 200 OK), not the expected file: a
// network sign-in page is the likely cause" (HttpError::Kind::WebPage); without the status
// part when it is not known (a file the downloader wrote).
HttpError web_page_error(std::string_view url, std::optional<long> status);

// Why a received reply cannot be the document it was asked for, or nullopt when it can. The
// status decides first: one outside 200 to 299 is named by itself (`http_status_error`, or
// "unexpected HTTP status" for one that is no error), whatever page came with it, so a server's
// HTML 404 page is a 404. Only a web page with a success status or 511 is named as a page
// (HttpError::Kind::WebPage, with the status, the address and a network's sign-in page as the
// likely cause).
std::optional<HttpError> document_fault(const HttpResponse& response);

// The error of a body that could not be read as what was expected: the `document_fault` when
// there is one, otherwise `http_decode_error`. A status or a web page names the cause better
// than the reader's complaint about its first character.
HttpError unreadable_reply_error(const HttpResponse& response);

// A received body read as one JSON value; a body that is not JSON (an empty one too) is
// `unreadable_reply_error`.
std::expected<SortedJson, HttpError> read_json_reply(const HttpResponse& response);

// A received body read as the record T; a body that is not T is `unreadable_reply_error`.
template <class T>
std::expected<T, HttpError> read_record_reply(const HttpResponse& response) {
  auto value = shared::read_json_text<T>(response.body);
  if (!value) return std::unexpected(unreadable_reply_error(response));
  return std::move(*value);
}

// `send_for_text`, then the body read as one JSON value (`read_json_reply`).
std::expected<Reply<SortedJson>, HttpError> send_for_json(HttpRequest request, ReplyRules rules,
                                                          const HttpClient& client = http_client());

// `send_for_text`, then the body read as the record T (`read_record_reply`).
template <class T>
std::expected<Reply<T>, HttpError> send_for_record(HttpRequest request, ReplyRules rules,
                                                   const HttpClient& client = http_client()) {
  auto response = send_for_text(std::move(request), rules, client);
  if (!response) return std::unexpected(std::move(response.error()));
  auto value = read_record_reply<T>(*response);
  if (!value) return std::unexpected(std::move(value.error()));
  return Reply<T>{response->status, std::move(response->url), std::move(*value)};
}

}  // namespace brask::http
