/*
 * Checks the URL helpers: parsing an absolute URL into scheme, host, port and origin; refusing
 * relative text and NUL bytes; adding query pairs; and encoding path segments and form pairs.
 * with_query is compared byte for byte with curl's own per-pair URL-encoding append. A long query
 * also checks that building the query once keeps thousands of pairs cheap. Error texts are
 * compared exactly, so a change of wording shows up here.
 */
#include "http/url.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace brask::http {
namespace {

TEST(Url, ParsesAbsoluteUrlsAndNamesTheirServer) {
  // Scheme and host come back lower case, the port is the https default, and the text keeps its
  // case and braces.
  auto url = parse_absolute_url("HTTPS://Example.com/v1/stable/{{target}}/{{arch}}?x=1");
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->port, 443);
  EXPECT_EQ(url->origin(), "https://example.com:443");
  // The text stays as given: placeholders keep their braces.
  EXPECT_EQ(url->text, "HTTPS://Example.com/v1/stable/{{target}}/{{arch}}?x=1");
  // An explicit port is kept in the origin instead of the default.
  EXPECT_EQ(parse_absolute_url("http://127.0.0.1:8080/")->origin(), "http://127.0.0.1:8080");
}

TEST(Url, RejectsWhatIsNotAnAbsoluteUrl) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "relative URL without a base"},
      {"/v1/stable/x", "relative URL without a base"},
      {"example.com/v1", "relative URL without a base"},
      {"1http://example.com", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://example.com:99999/", "invalid port number"},
      {"https://exa mple.com/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    auto url = parse_absolute_url(c.text);
    ASSERT_FALSE(url) << c.text;
    EXPECT_EQ(url.error(), c.error) << c.text;
  }
}

TEST(Url, RefusesNulBytesInUrlsAndQueries) {
  using namespace std::string_literals;
  const std::string malformed = "Malformed input to a URL function";
  // The "s" literal keeps the NUL inside the std::string; a plain C string would end at it and
  // hide the byte.
  auto url = parse_absolute_url("https://127.0.0.1\0.example.org/"s);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), malformed);
  // A name starting with NUL once reached curl as an empty pair and crashed it.
  for (const auto& pair : {std::pair{"\0q"s, "a"s}, std::pair{"q"s, "a\0b"s}}) {
    // A NUL in either the name or the value refuses the whole query, even after a good pair.
    auto queried = with_query("https://127.0.0.1/search", {{"x", "1"}, pair});
    ASSERT_FALSE(queried);
    EXPECT_EQ(queried.error(), malformed);
  }
  EXPECT_FALSE(with_query("https://127.0.0.1/\0"s, {{"x", "1"}}));
  // An empty pair still adds its "=" separator: "q=a+b&=".
  EXPECT_EQ(*with_query("https://127.0.0.1/search", {{"q", "a b"}, {"", ""}}),
            "https://127.0.0.1/search?q=a+b&=");
}

// What curl's own URL-encoding append makes of the pairs, one call per pair.
std::string appended_by_curl(const std::string& url,
                             const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The reference result: each pair is appended through curl with APPENDQUERY and URLENCODE, one
  // call per pair.
  CURLU* h = curl_url();
  EXPECT_EQ(curl_url_set(h, CURLUPART_URL, url.c_str(), 0), CURLUE_OK);
  for (const auto& [name, value] : pairs) {
    auto pair = name + "=" + value;
    EXPECT_EQ(curl_url_set(h, CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE),
              CURLUE_OK);
  }
  char* out = nullptr;
  curl_url_get(h, CURLUPART_URL, &out, 0);
  std::string text = out ? out : "";
  curl_free(out);
  curl_url_cleanup(h);
  return text;
}

// The cases cover a space and "&" in a value, non-ASCII bytes, an existing query, a trailing "&"
// or "?", control bytes and a fragment after the path.
TEST(Url, QueriesAreEncodedAsCurlAppendsThem) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string url;
    Pairs pairs;
  } cases[] = {
      {"https://127.0.0.1/search", {{"q", "a b&c"}, {"x", "\xc3\xa9"}}},
      {"https://127.0.0.1/s?a=1", {{"facets", "[[\"categories:fabric\"]]"}, {"i", "20"}}},
      {"https://127.0.0.1/s?a=1&", {{"k=v", "x=y+z"}, {"", ""}, {"~-._", "%41/?#"}}},
      {"https://127.0.0.1/s?", {{"n", "\x7f\x01\t"}}},
      {"https://127.0.0.1:8443/p#frag", {{"a", "b"}}},
  };
  for (const auto& c : cases) {
    auto ours = with_query(c.url, c.pairs);
    ASSERT_TRUE(ours) << c.url;
    EXPECT_EQ(*ours, appended_by_curl(c.url, c.pairs)) << c.url;
  }
  // Thousands of pairs make one query (appending them one by one took seconds).
  Pairs many(20'000, {"name", "a value"});
  auto long_query = with_query("https://127.0.0.1/s", many);
  ASSERT_TRUE(long_query);
  // Each pair is "name=a+value&" (13 bytes) and the last has no "&": 20 + 20000 × 13 − 1 = 260019
  // bytes.
  EXPECT_EQ(long_query->size(), std::string("https://127.0.0.1/s?").size() +
                                    20'000 * std::string("name=a+value&").size() - 1);
}

// Slashes, "?", "#", spaces and "%" are escaped so a segment can neither add steps nor start a
// query; "1.20.1" keeps its dots because only a dots-only segment is escaped whole.
TEST(Url, PathSegmentsCannotLeaveTheirPlace) {
  struct Case {
    const char* text;
    const char* segment;
  } cases[] = {
      {"1.20.1", "1.20.1"},
      {"1.20.1-47.2.0", "1.20.1-47.2.0"},
      {"1.20.1/../../x", "1.20.1%2F..%2F..%2Fx"},
      {"1.0?a=b#c", "1.0%3Fa%3Db%23c"},
      {"a b%", "a%20b%25"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(path_segment(c.text), c.segment) << c.text;
}

// A base without a path gets "/v1", "." and ".." are dropped, and a query on the base stays after
// the new segments.
TEST(Url, AppendsEachTextAsOnePathSegment) {
  struct Case {
    const char* base;
    std::vector<std::string> texts;
    const char* url;
  } cases[] = {
      {"https://api.example.com/", {"v1", "mods", "-5"}, "https://api.example.com/v1/mods/-5"},
      {"https://api.example.com", {"v1"}, "https://api.example.com/v1"},
      {"https://mirror.example.com/curseforge",
       {"v1", "mods"},
       "https://mirror.example.com/curseforge/v1/mods"},
      {"http://127.0.0.1:8080/mirror/", {"v1"}, "http://127.0.0.1:8080/mirror/v1"},
      {"https://api.example.com/",
       {"v2", "team", "a/b%c", "members"},
       "https://api.example.com/v2/team/a%2Fb%25c/members"},
      {"https://api.example.com/", {"v1", ".", "..", "mods"}, "https://api.example.com/v1/mods"},
      {"https://api.example.com/?k=1", {"v1"}, "https://api.example.com/v1?k=1"},
  };
  for (const auto& c : cases) {
    auto url = with_path_segments(c.base, c.texts);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, c.url) << c.base;
  }
  EXPECT_EQ(with_path_segments("v1/mods", {"x"}).error(), "relative URL without a base");
  // data: has a scheme, so it is not relative, but only http and https take segments.
  EXPECT_EQ(with_path_segments("data:text/plain,x", {"x"}).error(), "cannot be a base");
}

// The form encoding escapes "~" as %7E but keeps "*", joins onto an existing query with "&", and
// leaves the URL as it is when there are no pairs.
TEST(Url, FormEncodesQueryPairs) {
  EXPECT_EQ(form_urlencoded({{"a", "x y"}, {"c", "[1,2]"}, {"d~", "\xc3\xa9*-._"}}),
            "a=x+y&c=%5B1%2C2%5D&d%7E=%C3%A9*-._");
  EXPECT_EQ(*with_form_query("https://h.example/p", {{"ids", "[\"a\"]"}}),
            "https://h.example/p?ids=%5B%22a%22%5D");
  EXPECT_EQ(*with_form_query("https://h.example/p?k=1", {{"a", "b"}}),
            "https://h.example/p?k=1&a=b");
  EXPECT_EQ(*with_form_query("https://h.example/p", {}), "https://h.example/p");
}

}  // namespace
}  // namespace brask::http
