#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "shell/embedded.hpp"

namespace brask::window {

// Makes the fonts the page carries (its CJK cuts and its emoji font) known to this process's
// font configuration, so that what the toolkit draws itself (tooltips, dialogs, menus) draws
// every language the page draws, also on a machine without fonts of its own for them. The font
// files among `assets` are written into `folder` (the run's temporary folder keeps them for the
// run) and added to the configuration's application fonts. Answers how many files were added;
// nothing is done when `folder` is empty or the page carries no fonts.
std::expected<std::size_t, std::string> add_page_fonts(std::span<const shell::EmbeddedFile> assets,
                                                       const std::filesystem::path& folder);

}  // namespace brask::window
