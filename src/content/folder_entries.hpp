#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "content/content_error.hpp"

namespace brask::content {

// The entries of a folder in the order the file system lists them; a listing that breaks off
// keeps what came before. A folder missing from a parent that is there has no entries (the game
// makes an instance's `saves`, `resourcepacks` and `screenshots` when it first runs). `Io` when
// the folder cannot be opened, its parent is missing too (an instance that is not there) or it is
// a broken link.
std::expected<std::vector<std::filesystem::directory_entry>, ContentError> folder_entries(
    const std::filesystem::path& folder);

}  // namespace brask::content
