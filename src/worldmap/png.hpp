#pragma once

// Map tiles as PNG files: RGBA, 8 bits per channel, not interlaced.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace brask::worldmap {

// The PNG file of a width × height RGBA buffer, or the encoder's text for its failure.
std::expected<std::string, std::string> encode_png(const std::vector<std::uint8_t>& rgba,
                                                   std::uint32_t width, std::uint32_t height);

}  // namespace brask::worldmap
