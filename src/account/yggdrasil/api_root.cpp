/*
 * Takes an authentication server's root address apart into the text before its path, the path, and
 * its query and fragment. Endpoint addresses are then built by appending percent-encoded segments
 * to the path, while the query and fragment stay last. parse_api_root refuses opaque schemes
 * itself and leaves validity and the lower-cased scheme and host to http::parse_absolute_url, but
 * it cuts head, path and tail from the text as written. It then builds the "authserver" endpoint
 * and parses it again, so a returned root always gives at least that endpoint as a parseable URL.
 */
#include "account/yggdrasil/api_root.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "http/url.hpp"

namespace brask::account::yggdrasil {
namespace {

using Kind = AccountError::Kind;

// Schemes whose URLs always have an authority and a path; any other scheme followed by
// something else than "/" ("mailto:x", "data:...") names an opaque thing, not a place.
bool is_hierarchical_scheme(std::string_view scheme) {
  constexpr std::array<std::string_view, 6> kSchemes = {"http", "https", "ws",
                                                        "wss",  "ftp",   "file"};
  return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool is_scheme(std::string_view text) {
  // The cast keeps bytes above 0x7F from reaching isalpha as negative values, which is undefined.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::expected<ApiRoot, AccountError> parse_api_root(std::string_view text) {
  auto colon = text.find(':');
  if (colon != std::string_view::npos) {
    std::string_view scheme = text.substr(0, colon);
    bool opaque = !text.substr(colon + 1).starts_with('/');
    // Only a valid scheme name counts, so "plain words" goes on to the parser; but
    // "localhost:8080" has the scheme "localhost", the opaque rest "8080" and no listed scheme,
    // and is refused here.
    if (opaque && is_scheme(scheme) && !is_hierarchical_scheme(lower(scheme))) {
      return std::unexpected(AccountError::of(Kind::InvalidBaseUrl));
    }
  }
  auto url = http::parse_absolute_url(text);
  if (!url) return std::unexpected(AccountError::with_text(Kind::UrlParse, url.error()));

  ApiRoot root;
  root.scheme = url->scheme;
  root.host = url->host;
  // If no colon were found, npos + 1 wraps to 0 and rest is the whole text.
  std::string_view rest = text.substr(text.find(':') + 1);
  std::size_t authority_end = 0;
  if (rest.starts_with("//")) {
    authority_end = std::min(rest.find_first_of("/?#", 2), rest.size());
  }
  std::size_t path_end = std::min(rest.find_first_of("?#", authority_end), rest.size());
  std::size_t head_size = text.size() - rest.size() + authority_end;
  root.head = std::string(text.substr(0, head_size));
  root.path = std::string(rest.substr(authority_end, path_end - authority_end));
  if (root.path.empty()) root.path = "/";
  root.tail = std::string(rest.substr(path_end));
  // A path that our URL reader takes as it stands but not once a segment follows it (a drive
  // letter in a file URL: "file:///k:" is a URL, "file:///k:/authserver" is not) cannot be a base.
  if (!http::parse_absolute_url(endpoint_url(root, {"authserver"}))) {
    return std::unexpected(AccountError::of(Kind::InvalidBaseUrl));
  }
  return root;
}

std::string endpoint_url(const ApiRoot& root, std::initializer_list<std::string_view> segments) {
  std::string path = root.path;
  for (std::string_view segment : segments) {
    if (path != "/") path += '/';
    path += http::path_segment(segment);
  }
  // Head and tail are used as written, so letter case and escapes in the root survive, while the
  // scheme and host fields hold the parser's lower-cased forms.
  return root.head + path + root.tail;
}

std::string uuid_simple(const shared::Uuid& uuid) {
  std::string out;
  out.reserve(32);
  for (std::uint8_t byte : uuid.bytes) out += fmt::format("{:02x}", byte);
  return out;
}

std::string yggdrasil_profile_url(const ApiRoot& root, const shared::Uuid& uuid) {
  return endpoint_url(root,
                      {"sessionserver", "session", "minecraft", "profile", uuid_simple(uuid)});
}

bool is_loopback_host(std::string_view host) {
  std::string name = lower(host);
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // ::ffff:127.x.x.x
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace brask::account::yggdrasil
