/*
 * Checks UTF-8 text, finds its first fault, repairs it and converts it, and splits or trims it at
 * Unicode white space. Every routine walks the text with valid_sequence, which accepts only
 * shortest forms of values up to U+10FFFF and never a surrogate. The two validity checks first
 * skip whole 8-byte words of ASCII with ascii_words, and the white-space routines decode each
 * valid sequence with code_point. Invalid bytes are never decoded: they are reported, replaced one
 * byte at a time by U+FFFD, or kept as they are inside pieces.
 */
#include "shared/utf8.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace brask::shared {
namespace {

// The length of the run of ASCII bytes from `i`, counted in whole words of 8 bytes: long texts
// (game logs, documents) are mostly ASCII, and this keeps checking them near memory speed.
size_t ascii_words(std::string_view s, size_t i) {
  size_t start = i;
  // With fewer than 8 bytes left, or a non-ASCII byte in the first word, the result is 0, so
  // callers check the tail and single ASCII bytes with valid_sequence.
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // The mask holds the top bit of each of the 8 bytes, so any set bit means some byte of the
    // word is non-ASCII, and the whole word is left to the byte-wise check.
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  return i - start;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is invalid.
size_t valid_sequence(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  // lo and hi bound only the second byte; the narrower bounds below exclude overlong forms (E0
  // 80..9F, F0 80..8F), surrogates (ED A0..BF) and values above U+10FFFF (F4 90..BF).
  std::uint8_t lo = 0x80, hi = 0xbf;
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    // Continuation bytes 80..BF, C0, C1 and F5..FF cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid here; only find_utf8_fault tells
  // it apart as incomplete.
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xbf) return 0;
  }
  return len;
}

}  // namespace

std::string Utf8Fault::text() const {
  // Zero invalid bytes marks a text that ended inside a sequence whose bytes all fitted so far.
  if (invalid_length == 0) {
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
  }
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", invalid_length,
                     valid_up_to);
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view text) {
  auto b = [&](size_t k) { return static_cast<std::uint8_t>(text[k]); };
  for (size_t i = 0; i < text.size();) {
    if (size_t ascii = ascii_words(text, i)) {
      i += ascii;
      continue;
    }
    size_t n = valid_sequence(text, i);
    if (n != 0) {
      i += n;
      continue;
    }
    // The invalid part is the longest prefix of a sequence that could still have become valid:
    // the lead byte and every following byte that fits, so a cut-off sequence is incomplete.
    std::uint8_t c = b(i);
    // A byte that cannot lead gets width 0, so the loop is skipped and the fault is that byte
    // alone: "a\xc0\xaf" gives 1 byte at index 1.
    size_t width = c >= 0xc2 && c <= 0xdf   ? 2
                   : c >= 0xe0 && c <= 0xef ? 3
                   : c >= 0xf0 && c <= 0xf4 ? 4
                                            : 0;
    size_t fitting = 1;
    for (size_t k = 1; k < width; ++k) {
      // The text ended while every byte so far fitted, so the fault is incomplete: for
      // "xy\xe4\xb8", B8 fits and then the text ends, giving incomplete from index 2.
      if (i + k >= text.size()) return Utf8Fault{i, 0};
      std::uint8_t lo = 0x80, hi = 0xbf;
      if (k == 1 && c == 0xe0) lo = 0xa0;
      if (k == 1 && c == 0xed) hi = 0x9f;
      if (k == 1 && c == 0xf0) lo = 0x90;
      if (k == 1 && c == 0xf4) hi = 0x8f;
      // For "\xf0\x9f\x98x", 9F and 98 fit and 'x' does not, giving 3 bytes; for "\xed\xa0\x80",
      // A0 is above ED's bound 9F, giving 1 byte.
      if (b(i + k) < lo || b(i + k) > hi) break;
      ++fitting;
    }
    return Utf8Fault{i, fitting};
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (size_t ascii = ascii_words(text, i)) {
      i += ascii;
      continue;
    }
    size_t n = valid_sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The length follows from the value; for U+00E9, C0|(E9>>6) is C3 and 80|(E9&3F) is A9. Every
// value from 0x10000 up takes the four-byte branch.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

std::optional<std::string> java_utf8_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // Bounds are checked here, so a lead byte at the very end fails instead of reading past the
  // text.
  auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xc0) == 0x80; };
  char32_t high = 0;  // a high surrogate waiting for its low one
  for (size_t i = 0; i < text.size();) {
    // Only standard four-byte sequences are copied whole; other lengths are decoded below, because
    // valid_sequence rejects C0 80 and encoded surrogates. A high surrogate still waiting here has
    // no low partner.
    if (size_t n = valid_sequence(text, i); n == 4) {
      if (high) return std::nullopt;
      out.append(text.substr(i, 4));
      i += 4;
      continue;
    }
    char32_t unit;
    unsigned char b = byte(i);
    if (b < 0x80) {
      unit = b;
      i += 1;
    } else if ((b & 0xe0) == 0xc0 && continuation(i + 1)) {
      unit = (b & 0x1f) << 6 | (byte(i + 1) & 0x3f);
      i += 2;
    } else if ((b & 0xf0) == 0xe0 && continuation(i + 1) && continuation(i + 2)) {
      unit = (b & 0x0f) << 12 | (byte(i + 1) & 0x3f) << 6 | (byte(i + 2) & 0x3f);
      i += 3;
    } else {
      return std::nullopt;
    }
    bool is_high = unit >= 0xd800 && unit <= 0xdbff;
    bool is_low = unit >= 0xdc00 && unit <= 0xdfff;
    if (high) {
      if (!is_low) return std::nullopt;
      // For D83C then DF32: 0x10000 + (0x3C << 10) + 0x332 = 0x1F332, written as F0 9F 8C B2.
      append_utf8(out, 0x10000 + ((high - 0xd800) << 10) + (unit - 0xdc00));
      high = 0;
    } else if (is_high) {
      high = unit;
    } else if (is_low) {
      return std::nullopt;
    } else {
      append_utf8(out, unit);
    }
  }
  // A high surrogate at the end never met its low partner.
  if (high) return std::nullopt;
  return out;
}

std::string utf8_lossy(std::string_view text) {
  // Nearly every text is valid already: checked a word at a time and copied whole.
  if (is_valid_utf8(text)) return std::string(text);
  // Each byte at which no valid sequence starts becomes one U+FFFD, so a cut-off "\xe4\xb8"
  // becomes two.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = valid_sequence(text, i);
    if (n == 0) {
      out += "\xef\xbf\xbd";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

bool is_unicode_whitespace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
         cp == 0x205f || cp == 0x3000;
}

// The code point of the valid sequence of `len` bytes at `i`.
std::uint32_t code_point(std::string_view s, size_t i, size_t len) {
  auto b = [&](size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[k])); };
  if (len == 1) return b(i);
  // The mask keeps the lead's payload bits: 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes. For E3 80 80:
  // 3, then 0xC0, then 0x3000. The bytes must form a valid sequence of len.
  std::uint32_t cp = b(i) & (0x7fu >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(i + k) & 0x3f);
  return cp;
}

}  // namespace

std::vector<std::string> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    size_t n = valid_sequence(text, i);
    if (n != 0 && is_unicode_whitespace(code_point(text, i, n))) {
      // The moved-from string is left in an unspecified state, so clearing it starts the next
      // piece empty.
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      // An invalid byte never separates; it joins the current piece and the walk moves on by one
      // byte, so "\xff x" gives "\xff" and "x".
      if (n == 0) n = 1;
      piece.append(text.substr(i, n));
    }
    i += n;
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = valid_sequence(text, begin);
    // The leading scan stops at an invalid byte, which is kept.
    if (n == 0 || !is_unicode_whitespace(code_point(text, begin, n))) break;
    begin += n;
  }
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    size_t n = valid_sequence(text, i);
    if (n == 0)
      n = 1;
    else if (is_unicode_whitespace(code_point(text, i, n))) {
      i += n;
      continue;
    }
    i += n;
    // end sits just past the last byte that is not white space, so trailing white space is
    // dropped; when everything after begin is white space, end stays at begin and the result is
    // empty.
    end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace brask::shared
