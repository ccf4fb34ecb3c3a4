#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brask::shared {

// Standard base64 with padding (RFC 4648 §4).
std::string base64_encode(std::string_view bytes);

// Standard base64 without the "=" padding (the pictures of mods and packs are sent so).
std::string base64_encode_unpadded(std::string_view bytes);

// The decoded bytes; nullopt for anything but well-formed padded standard base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace brask::shared
