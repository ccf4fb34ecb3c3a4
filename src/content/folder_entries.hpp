#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "content/content_error.hpp"

namespace brask::content {

// The entries of a folder in the order the file system lists them; a listing that breaks off
// keeps what came before. `Io` when the folder cannot be opened.
std::expected<std::vector<std::filesystem::directory_entry>, ContentError> folder_entries(
    const std::filesystem::path& folder);

}  // namespace brask::content
