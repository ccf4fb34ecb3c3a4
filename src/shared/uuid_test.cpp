/*
 * Checks that parse_uuid reads each written form in either case and writes all of them back as the
 * same hyphenated lower-case text, refuses wrong lengths, misplaced hyphens, non-hex digits and
 * wrappers around the unhyphenated form, and round-trips a random UUID.
 */
#include "shared/uuid.hpp"

#include <gtest/gtest.h>

namespace brask::shared {
namespace {

TEST(Uuid, ReadsTheFourWrittenFormsAndWritesOne) {
  const std::string_view same[] = {
      "0f8fad5bd9cb469fa16570867728950e",       "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "{0f8fad5b-d9cb-469f-a165-70867728950e}", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728950e",
  };
  for (auto text : same) {
    auto id = parse_uuid(text);
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(id->to_string(), "0f8fad5b-d9cb-469f-a165-70867728950e");
  }
  // The prefix match is case-sensitive, so an upper-case URN prefix is refused.
  const std::string_view bad[] = {
      "",
      "0f8fad5bd9cb469fa16570867728950",    // 31 digits
      "0f8fad5bd9cb469fa16570867728950e0",  // 33
      "0f8fad5b-d9cb-469f-a165-70867728950",
      "0f8fad5bd-9cb-469f-a165-70867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728950g",
      "{0f8fad5bd9cb469fa16570867728950e}",
      "urn:uuid:0f8fad5bd9cb469fa16570867728950e",
      "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e",
  };
  for (auto text : bad) EXPECT_FALSE(parse_uuid(text)) << text;

  auto random = random_uuid_v4();
  auto id = parse_uuid(random);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_string(), random);
}

}  // namespace
}  // namespace brask::shared
