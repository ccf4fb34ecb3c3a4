#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::shared {

bool is_valid_utf8(std::string_view text);

// Where a text stops being UTF-8: the length of its valid prefix, and the length of the
// invalid sequence that starts there (0 when the text ends in the middle of a sequence).
struct Utf8Fault {
  std::size_t valid_up_to = 0;
  std::size_t invalid_length = 0;

  // "invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte sequence from
  // index 3": the texts users see for a string that is not UTF-8.
  std::string text() const;
};

// The first fault of `text`; none when it is valid UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view text);

// Appends the UTF-8 bytes of one code point (the readers' escapes are decoded with it).
void append_utf8(std::string& out, char32_t code_point);

// Text in the JVM's modified UTF-8 (NUL as C0 80, a character beyond U+FFFF as its two UTF-16
// surrogates encoded one by one) as standard UTF-8; nothing for bytes that are neither form or
// for a surrogate without its partner. Standard four-byte sequences are taken as they are.
std::optional<std::string> java_utf8_to_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The pieces of `text` between runs of Unicode white space (the White_Space property: ASCII
// white space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000);
// empty pieces are dropped.
std::vector<std::string> split_unicode_whitespace(std::string_view text);

// `text` without the Unicode white space (as above) at its start and end.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace brask::shared
