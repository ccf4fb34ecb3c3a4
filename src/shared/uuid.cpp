/*
 * Parses UUIDs from their written forms into 16 bytes and writes them as hyphenated lower-case
 * hexadecimal; random_uuid_v4 draws 16 random bytes, sets the version and variant bits and writes
 * them the same way.
 */
#include "shared/uuid.hpp"

#include <sodium.h>

namespace brask::shared {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hyphenated(const std::array<std::uint8_t, 16>& bytes) {
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::string Uuid::to_string() const { return hyphenated(bytes); }

std::optional<Uuid> parse_uuid(std::string_view text) {
  // Wrappers are stripped only at lengths 38 and 45, so a wrapped 32-digit form fails the length
  // check below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (text.size() == 45 && text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  }
  bool hyphens = text.size() == 36;
  if (!hyphens && text.size() != 32) return std::nullopt;
  Uuid id;
  size_t digit = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    auto& byte = id.bytes[digit / 2];
    // An even digit sets the high nibble, replacing the byte; an odd one adds the low nibble: "0f"
    // gives 0x00, then 0x0f.
    byte = static_cast<std::uint8_t>(digit % 2 == 0 ? v << 4 : byte | v);
    ++digit;
  }
  return id;
}

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());  // usable without sodium_init()
  // Byte 6 gets the version 4 as its top nibble, and byte 8 gets the variant bits 10 as its top
  // two bits.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return hyphenated(bytes);
}

}  // namespace brask::shared
