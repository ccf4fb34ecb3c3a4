// How project ids are cut into parts whose address servers take.
#include "modrinth/projects.hpp"

#include <gtest/gtest.h>

#include "http/url.hpp"

namespace brask::modrinth {
namespace {

// The bytes a part's ids take in the query, as the request encodes them.
size_t query_bytes(const std::vector<std::string>& ids) {
  return http::form_urlencoded({{"", Json(ids).dump()}}).size() - 1;
}

TEST(ProjectIdParts, EachPartFillsItsCapAndNoMore) {
  const std::string long_id(40, 'x');
  struct Case {
    std::vector<std::string> ids;
    size_t cap;
    size_t parts;
  } cases[] = {
      {{}, 16, 1},                     // one empty part: "[]"
      {{"ab"}, 16, 1},                 // "%5B%22ab%22%5D": 14 bytes
      {{"ab", "cd"}, 16, 2},           // together 25 bytes
      {{"ab", "cd"}, 25, 1},           // exactly the cap
      {{"ab", "cd", "ef"}, 25, 2},     //
      {{"ab", long_id, "cd"}, 25, 3},  // past the cap alone, a part of its own
      {{"a b", "\"q\"", "é"}, 30, 3},  // bytes the encoding widens
      {{"a b", "\"q\"", "é"}, 200, 1},
  };
  for (const auto& c : cases) {
    auto parts = project_id_parts(c.ids, c.cap);
    EXPECT_EQ(parts.size(), c.parts) << Json(c.ids).dump() << " cap " << c.cap;
    std::vector<std::string> joined;
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto& part = parts[i];
      if (part.size() > 1) {
        EXPECT_LE(query_bytes(part), c.cap) << Json(part).dump();
      }
      // Each part but the last is as full as the cap lets it be.
      if (i + 1 < parts.size()) {
        auto more = part;
        more.push_back(parts[i + 1].front());
        EXPECT_GT(query_bytes(more), c.cap) << Json(more).dump();
      }
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, c.ids);
  }
}

}  // namespace
}  // namespace brask::modrinth
