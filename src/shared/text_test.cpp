/*
 * Table-driven checks of the ASCII comparison and the shell splitter, each failing case printing
 * its input.
 */
#include "shared/text.hpp"

#include <gtest/gtest.h>

namespace brask::shared {
namespace {

using Words = std::vector<std::string>;

TEST(IequalsAscii, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"A9993E36", "a9993e36", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"[", "{", false},                // 0x5B and 0x7B differ by the case bit but are no letters
      {"\xC3\x84", "\xC3\xA4", false},  // only ASCII folds
  };
  for (const auto& c : cases) EXPECT_EQ(iequals_ascii(c.a, c.b), c.equal) << c.a << " " << c.b;
}

// The cases pin the quoting rules: blanks alone give no word, quotes join the text touching them,
// single quotes keep $ and ", and inside double quotes \n keeps its backslash.
TEST(SplitShellWords, CutsLikeAShellWithoutExpanding) {
  struct Case {
    std::string_view text;
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"-Xss1M \"-Dname=a b\"", {"-Xss1M", "-Dname=a b"}},
      {"  -Xmx1G\t-XX:+UseG1GC  ", {"-Xmx1G", "-XX:+UseG1GC"}},
      {"-Dname=\"a b\"c", {"-Dname=a bc"}},
      {"'single $HOME \"kept\"' plain", {"single $HOME \"kept\"", "plain"}},
      {R"("a \"quoted\" \\ \$x \n")", {R"(a "quoted" \ $x \n)"}},
      {R"(a\ b c\\d)", {"a b", "c\\d"}},
      {"\"\" ''", {"", ""}},
      {"$HOME ~ *.jar", {"$HOME", "~", "*.jar"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const auto& c : cases) {
    auto split = split_shell_words(c.text);
    EXPECT_EQ(split.words, c.words) << c.text;
    // No case in the table leaves a quote open; the open-quote result is checked separately below.
    EXPECT_FALSE(split.unclosed_quote) << c.text;
  }

  // An unclosed double quote still yields its collected text as the last word and sets the flag.
  auto open = split_shell_words("--name \"open ended");
  EXPECT_EQ(open.words, (Words{"--name", "open ended"}));
  EXPECT_TRUE(open.unclosed_quote);
}

}  // namespace
}  // namespace brask::shared
