/*
 * Tests for the UTF-8 routines and for the format of random_uuid_v4: validity and lossy
 * replacement, conversion of the JVM's modified UTF-8, splitting and trimming at Unicode white
 * space, and the place and size of the first fault, mostly through tables of inputs and expected
 * results.
 */
#include "shared/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "shared/uuid.hpp"

namespace brask::shared {
namespace {

TEST(Utf8, ValidityAndLossyReplacement) {
  EXPECT_TRUE(is_valid_utf8("plain ascii"));
  EXPECT_TRUE(is_valid_utf8("\xe4\xb8\xad\xe6\x96\x87"));
  EXPECT_FALSE(is_valid_utf8("bad \xff byte"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // an overlong form
  EXPECT_FALSE(is_valid_utf8("\xe4\xb8"));      // cut short
  // The literals are split because a hex escape takes every hex digit after it, so "\xffb" would
  // read as one escape.
  EXPECT_EQ(utf8_lossy("a\xff"
                       "b"),
            "a\xef\xbf\xbd"
            "b");
}

TEST(Utf8, ModifiedUtf8OfTheJvmBecomesStandardUtf8) {
  struct Case {
    std::string_view in;
    std::optional<std::string> out;
  };
  // The NUL result is built with a length, because a literal would end at the NUL.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xc0\x80", std::string(1, '\0')},
      // U+1F332 as the surrogates D83C DF32, each in three bytes.
      {"\xed\xa0\xbc\xed\xbc\xb2 Forest", "\xf0\x9f\x8c\xb2 Forest"},
      {"\xf0\x9f\x8c\xb2", "\xf0\x9f\x8c\xb2"},
      {"\xe4\xb8\xad", "\xe4\xb8\xad"},
      {"\xed\xa0\xbc", std::nullopt},  // a high surrogate alone
      {"\xed\xbc\xb2", std::nullopt},  // a low surrogate alone
      {"\xed\xa0\xbc"
       "a",
       std::nullopt},  // a high surrogate before a plain character
      {"\xff", std::nullopt},
      {"\xe4\xb8", std::nullopt},
  };
  // Streaming c.in names the failing case.
  for (const auto& c : cases) EXPECT_EQ(java_utf8_to_utf8(c.in), c.out) << c.in;
}

TEST(Utf8, SplitsAndTrimsAtUnicodeWhiteSpace) {
  using V = std::vector<std::string>;
  // Leading, trailing and repeated white space yield no empty pieces.
  EXPECT_EQ(split_unicode_whitespace("  --a  b\t\nc "), (V{"--a", "b", "c"}));
  // No-break space, ideographic space and line separator separate; a zero-width space does not.
  EXPECT_EQ(split_unicode_whitespace("a\u00a0b\u3000c\u2028d\u200be"),
            (V{"a", "b", "c", "d\u200be"}));
  EXPECT_EQ(split_unicode_whitespace(" \u00a0 "), V{});
  // The invalid byte stays a piece of its own only because a space follows it.
  EXPECT_EQ(split_unicode_whitespace("\xff x"), (V{"\xff", "x"}));

  EXPECT_EQ(trim_unicode_whitespace(" \u00a0a b\t\u3000"), "a b");
  // Trimming keeps the invalid byte at the front and drops the trailing CR LF.
  EXPECT_EQ(trim_unicode_whitespace("\xff \r\n"), "\xff");
  EXPECT_EQ(trim_unicode_whitespace(" \u2028 "), "");
}

TEST(Utf8, FirstFaultIsPlacedAndSized) {
  struct Case {
    std::string_view text;
    std::optional<std::string> fault;
  };
  const Case cases[] = {
      {"ok \xe4\xb8\xad", std::nullopt},
      {"ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 1"},     // overlong lead
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {"\xe4\xb8x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xf0\x9f\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"xy\xe4\xb8", "incomplete utf-8 byte sequence from index 2"},
      {"\xf0", "incomplete utf-8 byte sequence from index 0"},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // the two-byte NUL
  };
  for (const Case& c : cases) {
    auto fault = find_utf8_fault(c.text);
    // Comparing the fault's text checks both index and size, and that a valid text gives no fault.
    EXPECT_EQ(fault ? std::optional(fault->text()) : std::nullopt, c.fault) << c.text;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace(" \t12 3\u00a0\r"), "12 3");
  EXPECT_EQ(trim_unicode_whitespace("\u3000"), "");
  EXPECT_EQ(trim_unicode_whitespace("\xff "), "\xff");
}

// random_uuid_v4 sets bits in bytes 6 and 8, so digit 14 is the version 4 and digit 19 the
// variant, one of 8, 9, a or b.
TEST(Uuid, VersionFourLowerCaseHyphenated) {
  auto a = random_uuid_v4();
  auto b = random_uuid_v4();
  // Two draws that differ only coarsely check the random source.
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  for (char c : a) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
}

}  // namespace
}  // namespace brask::shared
