/*
 * Encodes base64 in three variants through libsodium, and decodes the standard alphabet strictly
 * by hand. encode sizes its buffer with libsodium's length, which counts a terminating NUL, then
 * drops that NUL. base64_decode_strict strips at most two "=" when padding is required, then folds
 * six bits per symbol into an accumulator, giving a byte whenever eight are held.
 */
#include "shared/base64.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace brask::shared {
namespace {

std::string encode(std::string_view bytes, int variant) {
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.pop_back();  // the terminating NUL that libsodium writes
  return out;
}

// Only the standard alphabet maps to a value. "-", "_", "=" and white space all give -1.
int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string base64_encode_unpadded(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
}

std::string base64url_encode_unpadded(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::expected<std::string, std::string> base64_decode_strict(std::string_view text,
                                                             Base64Padding padding) {
  // By hand rather than through the cryptography library, whose decoder says only that a text
  // failed, never where.
  size_t symbols = text.size();
  if (padding == Base64Padding::Required) {
    // A padded text is checked for length before any symbol is read, so "Zm\n8=" reports its
    // length, not its line break.
    if (text.size() % 4 != 0) return std::unexpected(fmt::format("invalid length {}", text.size()));
    // Only trailing "=" are stripped, two at most. In "Z===", two are stripped, and the "=" left
    // at offset 1 is caught in the loop.
    for (int pad = 0; pad < 2 && symbols > 0 && text[symbols - 1] == '='; ++pad) --symbols;
  }
  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  unsigned bits = 0;
  int held = 0;
  for (size_t i = 0; i < symbols; ++i) {
    int value = symbol_value(static_cast<unsigned char>(text[i]));
    if (value < 0) {
      if (text[i] == '=') return std::unexpected(fmt::format("unexpected padding at offset {}", i));
      return std::unexpected(
          fmt::format("invalid byte {:#04x} at offset {}", static_cast<unsigned char>(text[i]), i));
    }
    // Unsigned wrap-around is harmless here: only the low held+8 bits are ever read. For "Zm8",
    // after "m" bits=1638 and held=12, which gives byte 1638>>4=102 ('f'). After "8",
    // (104892>>2)&0xff=111 ('o') and held=2.
    bits = (bits << 6) | static_cast<unsigned>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xff));
    }
  }
  // One symbol alone cannot hold a byte; the bits left over must be zero.
  if (symbols % 4 == 1) return std::unexpected(fmt::format("invalid length {}", text.size()));
  // For "Zh", 1633 is held with 4 bits left over, and 1633&15=1, so the text is refused at offset
  // 1.
  if ((bits & ((1u << held) - 1)) != 0) {
    return std::unexpected(fmt::format("non-zero trailing bits at offset {}", symbols - 1));
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Only padded text is accepted here, and the error's wording is dropped.
  auto bytes = base64_decode_strict(text, Base64Padding::Required);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace brask::shared
