#pragma once

// CurseForge identifies a file by its own 32-bit fingerprint: MurmurHash2 with seed 1 over the
// file's bytes without the white space bytes 9, 10, 13 and 32.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace brask::content {

std::uint32_t curseforge_fingerprint(std::string_view bytes);

// The fingerprint of a whole regular file. The hash starts from the number of bytes it will take,
// known only once the file has been read, so the file is read twice in pieces rather than held
// whole: memory stays bounded whatever its size, and the second reading comes from the page cache.
std::expected<std::uint32_t, std::error_code> fingerprint_file(const std::filesystem::path& path);

}  // namespace brask::content
