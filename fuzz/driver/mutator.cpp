/*
 * Makes seeded, repeatable mutations of fuzz inputs. A SplitMix64 generator drives every random
 * choice. `read_dictionary` loads format tokens from a file of quoted lines, and `Mutator::mutate`
 * copies a base input, applies one to five random edits through `mutate_once`, and trims the
 * result to the size limit. The same seed, dictionary and inputs yield the same sequence of
 * outputs, so a failing mutation can be reproduced.
 */
#include "mutator.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

namespace brask::fuzz {
namespace {

// Bytes that end or start things in the formats we read: quotes, brackets, separators, line
// ends, the extremes of a byte and of its signed reading.
constexpr std::array<unsigned char, 24> kInterestingBytes = {
    0x00, 0x01, 0x7f, 0x80, 0xff, 0xfe, '"',  '\'', '\\', '{', '}',  '[',
    ']',  ',',  ':',  '=',  '.',  '\n', '\r', '#',  '%',  ' ', 0xc3, 0xef};

// Texts of numbers at the edges of the integer kinds the readers convert into.
constexpr std::array<std::string_view, 16> kInterestingNumbers = {"0",
                                                                  "-1",
                                                                  "1",
                                                                  "127",
                                                                  "128",
                                                                  "255",
                                                                  "65535",
                                                                  "65536",
                                                                  "2147483647",
                                                                  "2147483648",
                                                                  "-2147483649",
                                                                  "4294967296",
                                                                  "1e309",
                                                                  "-0.0",
                                                                  "9223372036854775808",
                                                                  "18446744073709551616"};

// Binary widths for formats with counts: a length, a tag or a size written big- or little-endian.
constexpr std::array<std::uint64_t, 8> kInterestingWords = {0,      1,      0x7f,       0x80,
                                                            0x7fff, 0xffff, 0x7fffffff, 0xffffffff};

// Gives a hex digit's value, 0 to 15, accepting either case, or -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::expected<std::string, std::string> unescape_token(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) return std::unexpected("a lone backslash");
    char next = text[++i];
    if (next == '\\' || next == '"') {
      out += next;
    } else if (next == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      return std::unexpected("an unknown escape");
    }
  }
  return out;
}

}  // namespace

// Each call advances the state by a fixed increment, then scrambles a copy with xor-shifts and
// multiplies, so consecutive outputs differ widely even though the states are evenly spaced.
std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A zero bound returns 0 without advancing the state, so picking from an empty range draws no
// number.
std::uint64_t SplitMix64::below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }

std::expected<std::vector<std::string>, std::string> read_dictionary(
    const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + file.string());
  std::vector<std::string> tokens;
  std::string line;
  // Lines are counted from 1 only so that errors can name the line.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty() || text.front() == '#') continue;
    auto open = text.find('"');
    // Anything before the first quote is ignored, and the line must end with a quote, so kw="a"
    // gives the token a; a line of two quotes gives an empty token, while a single quote is
    // refused.
    if (open == std::string_view::npos || text.back() != '"' || open + 1 >= text.size()) {
      return std::unexpected(file.string() + ":" + std::to_string(number) + ": not a token");
    }
    auto token = unescape_token(text.substr(open + 1, text.size() - open - 2));
    if (!token) {
      return std::unexpected(file.string() + ":" + std::to_string(number) + ": " + token.error());
    }
    tokens.push_back(std::move(*token));
  }
  return tokens;
}

Mutator::Mutator(std::uint64_t seed, std::vector<std::string> dictionary, std::size_t max_size)
    : random_(seed), dictionary_(std::move(dictionary)), max_size_(max_size) {}

std::string Mutator::mutate(const std::string& base, const std::string& other) {
  std::string data = base;
  // The final trim is needed because insertions in any round may grow the data past the limit.
  auto rounds = 1 + random_.below(5);
  for (std::uint64_t i = 0; i < rounds; ++i) mutate_once(data, other);
  if (data.size() > max_size_) data.resize(max_size_);
  return data;
}

// Allowing the end adds data.size() as a valid insertion point; on empty data the result is 0
// either way, which is why edits that index a byte are kept away from empty inputs.
std::size_t Mutator::position(const std::string& data, bool end_allowed) {
  return random_.below(data.size() + (end_allowed ? 1 : 0));
}

void Mutator::mutate_once(std::string& data, const std::string& other) {
  // An empty input can only grow.
  auto choice = data.empty() ? 3 + random_.below(2) * 6 : random_.below(12);
  switch (choice) {
    case 0: {  // flip one bit
      data[position(data, false)] ^= static_cast<char>(1u << random_.below(8));
      break;
    }
    case 1: {  // a random byte
      data[position(data, false)] = static_cast<char>(random_.below(256));
      break;
    }
    case 2: {  // a byte that ends or starts something
      data[position(data, false)] =
          static_cast<char>(kInterestingBytes[random_.below(kInterestingBytes.size())]);
      break;
    }
    case 3: {  // insert a few random bytes
      auto count = 1 + random_.below(8);
      std::string bytes;
      for (std::uint64_t i = 0; i < count; ++i) bytes += static_cast<char>(random_.below(256));
      data.insert(position(data, true), bytes);
      break;
    }
    case 4: {  // delete a range
      auto at = position(data, false);
      // Since at is below the size, at least one byte remains after it: with size 10 and at 7, one
      // to three bytes are erased.
      data.erase(at, 1 + random_.below(std::min<std::size_t>(data.size() - at, 32)));
      break;
    }
    case 5: {  // repeat a range
      auto at = position(data, false);
      auto length = 1 + random_.below(std::min<std::size_t>(data.size() - at, 64));
      auto copy = data.substr(at, length);
      auto times = 1 + random_.below(random_.chance(8) ? 64 : 3);
      // The limit is checked before each insertion, so the data may end somewhat past it until
      // mutate trims it.
      for (std::uint64_t i = 0; i < times && data.size() < max_size_; ++i) data.insert(at, copy);
      break;
    }
    case 6: {  // splice in a piece of another input
      if (other.empty()) break;
      auto from = random_.below(other.size());
      // The piece starts inside the other input and runs one byte up to the rest of it.
      auto piece = other.substr(from, 1 + random_.below(other.size() - from));
      if (random_.chance(2)) {
        data.insert(position(data, true), piece);
      } else {
        // This variant drops everything after the chosen point and ends the data with the piece.
        data = data.substr(0, position(data, true)) + piece;
      }
      break;
    }
    case 7: {  // cut the end off
      // The new length is below the old one, so this always removes at least the last byte.
      data.resize(position(data, false));
      break;
    }
    case 8:
      change_number(data);
      break;
    case 9:
    case 10: {  // a token of the format, inserted or written over
      if (dictionary_.empty()) {
        data.insert(position(data, true), 1, static_cast<char>(random_.below(256)));
        break;
      }
      const auto& token = dictionary_[random_.below(dictionary_.size())];
      auto at = position(data, true);
      // A token overwrites only when it fits wholly inside the data; otherwise it is inserted.
      if (choice == 9 || at + token.size() > data.size()) {
        data.insert(at, token);
      } else {
        data.replace(at, token.size(), token);
      }
      break;
    }
    default: {  // a binary width at the edge of its range, in either byte order
      auto word = kInterestingWords[random_.below(kInterestingWords.size())];
      auto width = std::size_t{1} << random_.below(3);  // 1, 2 or 4 bytes
      if (data.size() < width) break;
      auto at = random_.below(data.size() - width + 1);
      bool big_endian = random_.chance(2);
      for (std::size_t i = 0; i < width; ++i) {
        auto shift = 8 * (big_endian ? width - 1 - i : i);
        // Only the low width bytes of the word are written: 0x7fff at width 2 big-endian writes
        // 0x7f then 0xff.
        data[at + i] = static_cast<char>((word >> shift) & 0xff);
      }
      break;
    }
  }
}

// Replaces a run of ASCII digits (with its sign) by a number at the edge of some range.
void Mutator::change_number(std::string& data) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // The search for digits starts at a random point, so which number gets replaced varies.
  auto start = position(data, false);
  auto first =
      std::find_if(data.begin() + static_cast<std::ptrdiff_t>(start), data.end(), is_digit);
  auto number = std::string(kInterestingNumbers[random_.below(kInterestingNumbers.size())]);
  if (first == data.end()) {
    data.insert(start, number);
    return;
  }
  auto last = std::find_if_not(first, data.end(), is_digit);
  // A minus directly before the digits is taken in, so in x=-42; the run -42 is replaced, giving
  // for example x=65535;.
  if (first != data.begin() && *(first - 1) == '-') --first;
  data.replace(first, last, number);
}

}  // namespace brask::fuzz
