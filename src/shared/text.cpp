/*
 * Byte-level text helpers: an ASCII-only case-insensitive comparison, in-place replacement of
 * every occurrence, and a one-pass shell-style word splitter whose quote state and word-started
 * flag decide where each character goes.
 */
#include "shared/text.hpp"

namespace brask::shared {

bool iequals_ascii(std::string_view a, std::string_view b) {
  // Only A-Z shift; bytes from 0x80 up compare unchanged.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Resuming past the inserted text stops a `to` that holds `from` from looping: replacing "a"
    // with "aa" in "aa" gives "aaaa" and ends.
    at += to.size();
  }
}

ShellWords split_shell_words(std::string_view text) {
  ShellWords out;
  std::string word;
  bool in_word = false;  // a quoted empty text is a word too
  enum class Quote { None, Single, Double } quote = Quote::None;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (quote) {
      case Quote::Single:
        if (c == '\'') {
          quote = Quote::None;
        } else {
          word += c;
        }
        continue;
      case Quote::Double:
        if (c == '"') {
          quote = Quote::None;
        } else if (c == '\\' && i + 1 < text.size() &&
                   std::string_view("\\\"$`").find(text[i + 1]) != std::string_view::npos) {
          // Any other escaped character keeps its backslash, as does a backslash that ends the
          // text.
          word += text[++i];
        } else {
          word += c;
        }
        continue;
      case Quote::None:
        break;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (in_word) out.words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      quote = Quote::Single;
    } else if (c == '"') {
      quote = Quote::Double;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    } else {
      // A backslash as the last character of the text also lands here and stays in the word.
      word += c;
    }
  }
  if (in_word) out.words.push_back(std::move(word));
  out.unclosed_quote = quote != Quote::None;
  return out;
}

}  // namespace brask::shared
