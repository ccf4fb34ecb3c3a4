#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brask::shared {

// Standard base64 with padding (RFC 4648 §4).
std::string base64_encode(std::string_view bytes);

// Standard base64 without the "=" padding (the pictures of mods and packs are sent so).
std::string base64_encode_unpadded(std::string_view bytes);

// The URL-safe alphabet ("-" and "_" in place of "+" and "/") without padding (RFC 4648 §5):
// random texts and digests that travel inside URLs.
std::string base64url_encode_unpadded(std::string_view bytes);

enum class Base64Padding {
  Required,   // padded with "=" to a multiple of four characters
  Forbidden,  // no "=" at all
};

// Standard base64 read strictly: only the 64 symbols of the standard alphabet (and "=" as the
// padding asks), no white space or line breaks, and the bits of the last symbol beyond the
// decoded bytes must be zero, so each byte string has exactly one accepted text. The error says
// where the text goes wrong ("invalid byte 0x0a at offset 4").
std::expected<std::string, std::string> base64_decode_strict(std::string_view text,
                                                             Base64Padding padding);

// The decoded bytes; nullopt for anything but well-formed padded standard base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace brask::shared
