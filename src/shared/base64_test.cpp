/*
 * Tests base64 round trips of a few byte strings in padded and unpadded form, and the strict
 * decoder's exact error text and offset in both padding modes.
 */
#include "shared/base64.hpp"

#include <gtest/gtest.h>

namespace brask::shared {
namespace {

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
    // The unpadded text is the padded one cut at the first "="; when there is none, npos keeps the
    // whole text.
    std::string unpadded = c.text.substr(0, c.text.find('='));
    EXPECT_EQ(base64_encode_unpadded(c.bytes), unpadded);
  }
  // Each of these is a wrong length, a symbol outside the alphabet, or white space, and padded
  // decoding must refuse all of them.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!", "Zm9v\n", "Zm 9v"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

TEST(Base64, StrictDecodingSaysWhereTheTextGoesWrong) {
  using enum Base64Padding;
  struct Case {
    std::string_view text;
    Base64Padding padding;
    // The "!" prefix tells an expected error apart from expected bytes, so one table holds both
    // kinds of case.
    std::string_view result;  // the bytes, or the error after "!"
  } cases[] = {
      {"Zm8=", Required, "fo"},
      {"Zm8", Forbidden, "fo"},
      {"", Forbidden, ""},
      {"Zm8", Required, "!invalid length 3"},
      {"Zm8=", Forbidden, "!unexpected padding at offset 3"},
      {"Z===", Required, "!unexpected padding at offset 1"},
      {"Zm9vY", Forbidden, "!invalid length 5"},
      {"Zm9=", Required, "!non-zero trailing bits at offset 2"},
      {"Zh", Forbidden, "!non-zero trailing bits at offset 1"},
      {"Zm\n8", Forbidden, "!invalid byte 0x0a at offset 2"},
      {"Zm\n8=", Required, "!invalid length 5"},
      {"Zm-8", Forbidden, "!invalid byte 0x2d at offset 2"},
      {"Zm_8", Forbidden, "!invalid byte 0x5f at offset 2"},
  };
  for (const auto& c : cases) {
    auto r = base64_decode_strict(c.text, c.padding);
    if (c.result.starts_with('!')) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.result.substr(1)) << c.text;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.result);
    }
  }
}

}  // namespace
}  // namespace brask::shared
