#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "shell/embedded.hpp"

namespace brask::window {

// Writes the font files among `assets` (the page's CJK cuts and its emoji font) into `folder`,
// a WOFF or WOFF2 file as the plain OpenType font it packs; answers their paths (none when the
// page carries no fonts).
std::expected<std::vector<std::filesystem::path>, std::string> write_page_fonts(
    std::span<const shell::EmbeddedFile> assets, const std::filesystem::path& folder);

// Makes the fonts the page carries known to this process's font configuration, so that what the
// toolkit draws itself (tooltips, dialogs, menus) draws every language the page draws, also on a
// machine without fonts of its own for them. Unpacking and reading the CJK cuts takes a few
// tenths of a second, so a thread of its own writes them into `folder` (the run's temporary
// folder) and
// reads them into a configuration of its own, the system's one with the page's fonts added; the
// main loop then makes that configuration the current one and tells the toolkit's font map.
// Nothing is done when `folder` is empty. The thread is joined on destruction.
class PageFonts {
 public:
  PageFonts(std::span<const shell::EmbeddedFile> assets, std::filesystem::path folder);
  ~PageFonts() = default;
  PageFonts(const PageFonts&) = delete;
  PageFonts& operator=(const PageFonts&) = delete;

  // Waits until the fonts are read (and their hand-over to the main loop is posted).
  void wait() {
    if (worker_.joinable()) worker_.join();
  }

 private:
  std::jthread worker_;
};

}  // namespace brask::window
