#pragma once

// The API root of an authentication server (the address the user entered) and the endpoint
// addresses built from it by appending path segments.

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "shared/uuid.hpp"

namespace brask::account::yggdrasil {

// An API root taken apart where segments are appended: the text up to the end of its path, and
// its query and fragment, which stay behind the appended segments.
struct ApiRoot {
  std::string scheme;  // lower case
  std::string host;    // lower case
  std::string path;    // "/" when the root names none
  std::string head;    // scheme and authority, as written
  std::string tail;    // "?query#fragment", as written; usually empty
};

// `UrlParse` (with the parser's text) when the text is not an absolute URL; `InvalidBaseUrl`
// when it is one that takes no path segments ("mailto:", "data:").
std::expected<ApiRoot, AccountError> parse_api_root(std::string_view text);

// The root with the segments appended, each percent-encoded as one path segment. A "/" goes
// before each segment unless the path is exactly "/", so a root ending in "/" gives an empty
// segment: "/api/" and "authserver" make "/api//authserver", as servers have always been called.
std::string endpoint_url(const ApiRoot& root, std::initializer_list<std::string_view> segments);

// <root>/sessionserver/session/minecraft/profile/<32 lower-case hex digits>.
std::string yggdrasil_profile_url(const ApiRoot& root, const shared::Uuid& uuid);

// The profile's id as the session server names it: 32 lower-case hex digits, no hyphens.
std::string uuid_simple(const shared::Uuid& uuid);

// "localhost", 127.0.0.0/8 and ::1: addresses whose traffic never leaves this computer.
bool is_loopback_host(std::string_view host);

}  // namespace brask::account::yggdrasil
