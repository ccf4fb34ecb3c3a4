#pragma once

// The first bytes of pictures as the launcher tells them apart: a file that begins so passes its
// checks, though no program could draw it.

#include <cstdint>
#include <string>

namespace brask::testing {

// A PNG's signature and header chunk for `width` x `height` (its check left zero), then `rest`.
inline std::string png_bytes(std::uint32_t width, std::uint32_t height, std::string rest = "") {
  std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
  }
  out += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
  return out + rest;
}

}  // namespace brask::testing
