#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brask::shared {

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 bytes of one code point (the readers' escapes are decoded with it).
void append_utf8(std::string& out, char32_t code_point);

// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The pieces of `text` between runs of Unicode white space (the White_Space property: ASCII
// white space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000);
// empty pieces are dropped.
std::vector<std::string> split_unicode_whitespace(std::string_view text);

// The text without the Unicode white space (as above) at its start and end.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace brask::shared
