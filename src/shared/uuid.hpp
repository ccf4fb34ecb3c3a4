#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brask::shared {

// A 128-bit UUID held as its 16 bytes.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Hyphenated lower case, 36 characters.
  std::string to_string() const;
  auto operator<=>(const Uuid&) const = default;
};

// Reads the four written forms, hexadecimal digits in either case: 32 digits; the hyphenated
// 36-character form; that form between "{" and "}"; that form behind "urn:uuid:".
std::optional<Uuid> parse_uuid(std::string_view text);

// A version 4 UUID from the system's random source, hyphenated lower case (36 characters).
std::string random_uuid_v4();

}  // namespace brask::shared
