#include "http/url.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace brask::http {
namespace {

struct UrlHandleFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) before the first ':'.
bool has_scheme(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string url_error_text(CURLUcode code) {
  switch (code) {
    case CURLUE_NO_HOST:
      return "empty host";
    case CURLUE_BAD_PORT_NUMBER:
    case CURLUE_NO_PORT:
      return "invalid port number";
    case CURLUE_BAD_HOSTNAME:
      return "invalid domain character";
    case CURLUE_BAD_IPV6:
      return "invalid IPv6 address";
    default:
      return curl_url_strerror(code);
  }
}

// curl takes C strings: a NUL byte would silently cut the text it checks short of the one the
// caller holds, and a query pair cut to nothing crashes curl's appending.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string take_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return {};
  std::string text(out);
  curl_free(out);
  return text;
}

}  // namespace

std::string Url::origin() const { return fmt::format("{}://{}:{}", scheme, host, port); }

std::expected<Url, std::string> parse_absolute_url(std::string_view text) {
  if (!has_scheme(text)) return std::unexpected("relative URL without a base");
  if (has_nul(text)) return std::unexpected(url_error_text(CURLUE_MALFORMED_INPUT));
  std::unique_ptr<CURLU, UrlHandleFree> h(curl_url());
  if (!h) return std::unexpected("out of memory");
  std::string owned(text);
  auto rc = curl_url_set(h.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(url_error_text(rc));
  Url url;
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  url.scheme = lower(take_part(h.get(), CURLUPART_SCHEME));
  url.host = lower(take_part(h.get(), CURLUPART_HOST));
  auto port = take_part(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  url.port = port.empty() ? 0 : std::atoi(port.c_str());
  url.text = owned;
  return url;
}

std::expected<std::string, std::string> with_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return std::string(url);
  if (!has_scheme(url)) return std::unexpected("relative URL without a base");
  bool nul = has_nul(url) || std::any_of(pairs.begin(), pairs.end(), [](const auto& pair) {
               return has_nul(pair.first) || has_nul(pair.second);
             });
  if (nul) return std::unexpected(url_error_text(CURLUE_MALFORMED_INPUT));
  std::unique_ptr<CURLU, UrlHandleFree> h(curl_url());
  if (!h) return std::unexpected("out of memory");
  std::string owned(url);
  auto rc = curl_url_set(h.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  for (const auto& [name, value] : pairs) {
    if (rc != CURLUE_OK) break;
    // With both flags curl encodes each side of the first "=" and joins the pairs with "&".
    auto pair = name + "=" + value;
    rc = curl_url_set(h.get(), CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE);
  }
  if (rc != CURLUE_OK) return std::unexpected(url_error_text(rc));
  return take_part(h.get(), CURLUPART_URL);
}

std::string path_segment(std::string_view text) {
  bool dots_only = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = std::isalnum(byte) || c == '-' || c == '_' || c == '~' || c == '.';
    if (unreserved && !(dots_only && c == '.')) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

}  // namespace brask::http
