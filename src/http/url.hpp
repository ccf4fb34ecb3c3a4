#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brask::http {

// An absolute URL taken apart: what callers decide on (scheme, host) and the text itself.
struct Url {
  std::string scheme;  // lower case
  std::string host;
  int port = 0;  // the scheme's default when the text names none
  std::string text;

  // "scheme://host:port", the key under which connections to one server are pooled.
  std::string origin() const;
};

// Parses a text as an absolute URL. A text without a scheme fails with "relative URL without a
// base"; the other failures name what is wrong ("empty host", "invalid port number", ...).
std::expected<Url, std::string> parse_absolute_url(std::string_view text);

// `url` with the name=value pairs appended to its query, each encoded by curl's URL API (a
// space as "+"). A text that is not an absolute URL gives the same failures as above.
std::expected<std::string, std::string> with_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs);

// `text` with every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// percent-encoded in upper-case hexadecimal: a form value or a query value that can neither end
// its field nor be read as another character.
std::string percent_encode(std::string_view text);

// `text` as one path segment: every byte but the unreserved ones (letters, digits, "-", ".",
// "_", "~") percent-encoded, so that a version id read from a service or the interface can
// neither end the segment nor add a query; a segment of dots alone ("." or "..") is encoded
// whole, so that no URL normaliser takes it for a step up.
std::string path_segment(std::string_view text);

// `base` with each text appended to its path as one segment (`path_segment`), in order; a text
// that is "." or ".." is left out. A path ending in "/" takes the first segment without another
// slash, so "https://host/" and "v1" give "https://host/v1". Only http and https URLs take
// segments: any other base fails with "cannot be a base", a text that is no absolute URL as
// `parse_absolute_url` says.
std::expected<std::string, std::string> with_path_segments(std::string_view base,
                                                           const std::vector<std::string>& texts);

// The pairs in the form encoding of HTML forms (application/x-www-form-urlencoded): a space as
// "+", every byte but letters, digits, "*", "-", "." and "_" as "%XX" in upper case, the pairs
// joined by "&".
std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

// `url` with the pairs appended to its query in the form encoding.
std::expected<std::string, std::string> with_form_query(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace brask::http
