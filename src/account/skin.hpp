#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "account/error.hpp"

namespace brask::account {

// Saves the picture of a skin shown by the page ("data:image/png;base64,<base64>", or the Base64
// text alone) as a file the user picked. The text after the first comma is read as standard
// Base64 without padding, failing that with canonical padding (`Base64DecodeError` with the
// second reading's fault; nothing is written). Since the path comes from the page, only a file
// whose name ends in ".png" (any case) is written, never through a link or other non-regular
// file already there, and atomically; its folder is not created (`Io`).
std::expected<void, AccountError> save_skin(std::string_view base64_skin_url,
                                            const std::filesystem::path& path);

}  // namespace brask::account
