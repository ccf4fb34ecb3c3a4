#include "http/reply.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace brask::http {
namespace {

// How far into a body its first tag is looked for: a page names itself at its start.
constexpr std::size_t kPageStartBytes = 1024;

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The body after a byte-order mark and leading white space.
std::string_view body_start(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto first = body.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? std::string_view{} : body.substr(first);
}

bool is_2xx(long status) { return status >= 200 && status < 300; }

// "Network Authentication Required": what a network that wants its guests to sign in may
// answer instead of a success.
constexpr long kSignInRequired = 511;

}  // namespace

std::expected<HttpResponse, HttpError> send_for_text(HttpRequest request, ReplyRules rules,
                                                     const HttpClient& client) {
  request.max_body = rules.cap;
  request.sink = nullptr;
  auto response = client.send(request);
  if (!response) return response;
  switch (rules.status) {
    case StatusPolicy::HandBack:
      break;
    case StatusPolicy::Fail:
      if (auto error = response->error_for_status()) return std::unexpected(std::move(*error));
      break;
    case StatusPolicy::Document:
      if (auto error = document_fault(*response)) return std::unexpected(std::move(*error));
      break;
  }
  return response;
}

std::expected<long, HttpError> send_for_status(HttpRequest request, const HttpClient& client) {
  request.sink = [](const HttpResponse&, std::string_view) { return true; };
  auto response = client.send(request);
  if (!response) return std::unexpected(std::move(response.error()));
  return response->status;
}

bool is_web_page(const HttpResponse& response) {
  return is_web_page(response.body, response.header("Content-Type").value_or(""));
}

bool is_web_page(std::string_view body, std::string_view content_type) {
  auto start = body_start(body);
  if (!start.starts_with('<')) return false;
  auto head = lower_ascii(start.substr(0, kPageStartBytes));
  static constexpr std::array<std::string_view, 6> kPageTags = {
      "<!doctype html", "<html", "<head", "<body", "<title", "<meta"};
  bool page_tags = std::ranges::any_of(kPageTags, [&](std::string_view tag) {
    // The whole tag name: "<metadata>" is no "<meta>".
    for (auto at = head.find(tag); at != head.npos; at = head.find(tag, at + 1)) {
      auto end = at + tag.size();
      if (end == head.size() || !std::isalnum(static_cast<unsigned char>(head[end]))) return true;
    }
    return false;
  });
  if (page_tags) return true;
  // Without a page's tags the Content-Type tells, except for a document that declares itself
  // XML: a repository's metadata served as "text/html" by a careless server is still the
  // metadata.
  return lower_ascii(content_type).find("html") != std::string::npos && !head.starts_with("<?xml");
}

std::optional<HttpError> document_fault(const HttpResponse& response) {
  // The status decides first: a server's own error page (the HTML 404 page most web servers
  // send) is that status, and only a page that came as a success, or with the status that asks
  // for a sign-in (511), stands in for the document.
  if ((is_2xx(response.status) || response.status == kSignInRequired) && is_web_page(response)) {
    return web_page_error(response.url, response.status);
  }
  if (is_2xx(response.status)) return std::nullopt;
  if (auto error = response.error_for_status()) return error;
  return HttpError{HttpError::Kind::Status,
                   fmt::format("unexpected HTTP status ({}) for url ({})",
                               http_status_text(response.status), response.url),
                   response.status};
}

HttpError web_page_error(std::string_view url, std::optional<long> status) {
  std::string shown = status ? fmt::format(" (HTTP status {})", http_status_text(*status)) : "";
  return {HttpError::Kind::WebPage,
          fmt::format("the answer for url ({}) is a web page{}, not the expected file: a network "
                      "sign-in page is the likely cause",
                      url, shown),
          status.value_or(0)};
}

HttpError unreadable_reply_error(const HttpResponse& response) {
  if (auto fault = document_fault(response)) return std::move(*fault);
  return http_decode_error(response.url);
}

std::expected<SortedJson, HttpError> read_json_reply(const HttpResponse& response) {
  return read_record_reply<SortedJson>(response);
}

std::expected<Reply<SortedJson>, HttpError> send_for_json(HttpRequest request, ReplyRules rules,
                                                          const HttpClient& client) {
  return send_for_record<SortedJson>(std::move(request), rules, client);
}

}  // namespace brask::http
