#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brask::shared {

// Whether the texts are equal when the ASCII letters A-Z are taken as a-z (header names,
// hexadecimal digests); every other byte must match as it is.
bool iequals_ascii(std::string_view a, std::string_view b);

// Replaces every occurrence of `from` (not empty) in `text`, left to right, without looking
// into what was put in.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// A command text cut into words the way a POSIX shell cuts it, with nothing expanded.
struct ShellWords {
  std::vector<std::string> words;
  bool unclosed_quote = false;  // a quote ran to the end of the text
};

// Blanks (space, tab, line ends) separate words; 'single quotes' keep everything up to the next
// single quote; "double quotes" keep everything, a backslash there keeping only the next \, ",
// $ or ` as it is; outside quotes a backslash keeps the next character. Quotes join with what
// touches them ("-Dname=a b" and -Dname="a b" are one word each), and "" alone is an empty word.
// A blank or empty text gives no word. A quote left open runs to the end of the text.
ShellWords split_shell_words(std::string_view text);

}  // namespace brask::shared
