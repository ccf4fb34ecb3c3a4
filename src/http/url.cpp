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

using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// The URL API's handle of an absolute URL.
std::expected<UrlHandle, std::string> open_url(std::string_view text) {
  if (!has_scheme(text)) return std::unexpected("relative URL without a base");
  // curl would take the text only up to a NUL: what it checked would not be what is sent.
  if (has_nul(text)) return std::unexpected(url_error_text(CURLUE_MALFORMED_INPUT));
  UrlHandle h(curl_url());
  if (!h) return std::unexpected("out of memory");
  std::string owned(text);
  auto rc = curl_url_set(h.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(url_error_text(rc));
  return h;
}

std::string ascii_lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// An http or https URL cut into the text before its path, its path, and its query and fragment.
// Composed as text, because the URL API writes every percent escape anew in lower case.
struct UrlParts {
  std::string_view head;
  std::string_view path;
  std::string_view rest;
};

std::expected<UrlParts, std::string> split_url(std::string_view text) {
  if (!has_scheme(text)) return std::unexpected("relative URL without a base");
  std::string scheme = ascii_lower(std::string(text.substr(0, text.find(':'))));
  if (scheme != "http" && scheme != "https") return std::unexpected("cannot be a base");
  auto h = open_url(text);
  if (!h) return std::unexpected(std::move(h.error()));
  auto authority = text.find("//", scheme.size() + 1);
  if (authority != scheme.size() + 1) return std::unexpected("cannot be a base");
  auto path = std::min(text.find_first_of("/?#", authority + 2), text.size());
  auto rest = std::min(text.find_first_of("?#", path), text.size());
  return UrlParts{text.substr(0, path), text.substr(path, rest - path), text.substr(rest)};
}

// The bytes every URL encoding here leaves as they are: ASCII letters and digits and "-._~"
// (the form encoding takes "*" instead of "~").
bool unreserved(unsigned char byte) {
  return (byte < 0x80 && std::isalnum(byte)) || byte == '-' || byte == '.' || byte == '_' ||
         byte == '~';
}

void append_escaped(std::string& out, unsigned char byte) { out += fmt::format("%{:02X}", byte); }

}  // namespace

std::string Url::origin() const { return fmt::format("{}://{}:{}", scheme, host, port); }

std::expected<Url, std::string> parse_absolute_url(std::string_view text) {
  auto opened = open_url(text);
  if (!opened) return std::unexpected(std::move(opened.error()));
  CURLU* h = opened->get();
  Url url;
  url.scheme = ascii_lower(take_part(h, CURLUPART_SCHEME));
  url.host = ascii_lower(take_part(h, CURLUPART_HOST));
  auto port = take_part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  url.port = port.empty() ? 0 : std::atoi(port.c_str());
  url.text = std::string(text);
  return url;
}

namespace {

// One "name=value" pair encoded for a query as curl's URL-encoding append does it: every byte
// but the unreserved ones as %XX, a space as "+", the first "=" kept as the separator.
void append_query_pair(std::string& query, const std::string& pair) {
  bool separator_kept = false;
  for (char c : pair) {
    auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      query += '+';
    } else if (unreserved(byte)) {
      query += c;
    } else if (c == '=' && !separator_kept) {
      separator_kept = true;
      query += c;
    } else {
      append_escaped(query, byte);
    }
  }
}

}  // namespace

std::expected<std::string, std::string> with_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return std::string(url);
  bool nul = std::any_of(pairs.begin(), pairs.end(), [](const auto& pair) {
    return has_nul(pair.first) || has_nul(pair.second);
  });
  if (nul) return std::unexpected(url_error_text(CURLUE_MALFORMED_INPUT));
  auto h = open_url(url);
  if (!h) return std::unexpected(std::move(h.error()));
  // The query is built here and set once: appending pair by pair through curl copies the whole
  // query every time, which grows with the square of the number of pairs.
  std::string query = take_part(h->get(), CURLUPART_QUERY);
  for (const auto& [name, value] : pairs) {
    if (!query.empty() && !query.ends_with('&')) query += '&';
    append_query_pair(query, name + "=" + value);
  }
  auto rc = curl_url_set(h->get(), CURLUPART_QUERY, query.c_str(), 0);
  if (rc != CURLUE_OK) return std::unexpected(url_error_text(rc));
  return take_part(h->get(), CURLUPART_URL);
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      out += c;
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

std::expected<std::string, std::string> with_path_segments(std::string_view base,
                                                           const std::vector<std::string>& texts) {
  auto parts = split_url(base);
  if (!parts) return std::unexpected(std::move(parts.error()));
  std::string path(parts->path);
  for (const auto& text : texts) {
    if (text == "." || text == "..") continue;
    if (!path.ends_with('/')) path += '/';
    path += path_segment(text);
  }
  return std::string(parts->head) + path + std::string(parts->rest);
}

std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  auto encode = [&out](std::string_view text) {
    for (char c : text) {
      auto byte = static_cast<unsigned char>(c);
      if (c == '*' || (c != '~' && unreserved(byte))) {
        out += c;
      } else if (c == ' ') {
        out += '+';
      } else {
        append_escaped(out, byte);
      }
    }
  };
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    encode(name);
    out += '=';
    encode(value);
  }
  return out;
}

std::expected<std::string, std::string> with_form_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto parts = split_url(url);
  if (!parts) return std::unexpected(std::move(parts.error()));
  if (pairs.empty()) return std::string(url);
  std::string_view rest = parts->rest;
  auto fragment = rest.find('#');
  std::string query(rest.substr(0, fragment));
  query += query.empty() ? "?" : (query == "?" ? "" : "&");
  query += form_urlencoded(pairs);
  std::string out = std::string(parts->head) + std::string(parts->path) + query;
  if (fragment != std::string_view::npos) out += rest.substr(fragment);
  return out;
}

std::string path_segment(std::string_view text) {
  bool dots_only = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  if (dots_only) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) out += "%2E";
    return out;
  }
  return percent_encode(text);
}

}  // namespace brask::http
