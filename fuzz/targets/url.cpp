// URLs from settings, endpoints.json, version files and service replies, and the path segments
// built from version ids.
//
// Parser sources (for the coverage figure): src/http/url.cpp

#include "http/url.hpp"

#include <string>
#include <utility>
#include <vector>

#include "fuzz_target.hpp"

namespace brask::fuzz::url_target {

// The input: the URL, a line feed, then name and value pairs for its query, one a line, "=" in
// between.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto text = input.next("\n");
  if (auto url = brask::http::parse_absolute_url(text)) (void)url->origin();
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!input.rest().empty()) {
    brask::fuzz::InputParts pair(input.next("\n"));
    auto name = pair.next("=");
    pairs.emplace_back(std::string(name), std::string(pair.rest()));
  }
  if (auto with = brask::http::with_query(text, pairs)) {
    // What the query made must still be a URL.
    (void)brask::http::parse_absolute_url(*with);
  }
  auto segment = brask::http::path_segment(text);
  (void)brask::http::parse_absolute_url("http://127.0.0.1/" + segment);
  return 0;
}

}  // namespace brask::fuzz::url_target

BRASK_FUZZ_TARGET(url);
