#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include "account/error.hpp"

namespace brask::account {

// The largest skin saved: a 64-pixel skin is a few kilobytes even uncompressed.
inline constexpr std::size_t kMaxSkinBytes = 256 * 1024;

// Saves the picture of a skin shown by the page ("data:image/png;base64,<base64>", or the Base64
// text alone) as a file the user picked. The text after the first comma is read as standard
// Base64 without padding, failing that with canonical padding (`Base64DecodeError` with the
// second reading's fault; nothing is written). Since the path and the bytes come from the page,
// only a PNG picture of a skin's size (64x64 or 64x32, or either up to 16 times as large; its
// signature and header chunk read; at most `kMaxSkinBytes`) is written, only to an absolute
// path whose name ends in ".png" (any case), never through a link or other non-regular file
// already there, and atomically; its folder is not created (`Io`).
std::expected<void, AccountError> save_skin(std::string_view base64_skin_url,
                                            const std::filesystem::path& path);

}  // namespace brask::account
