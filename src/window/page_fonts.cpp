#include "window/page_fonts.hpp"

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

namespace brask::window {
namespace {

bool is_font_file(std::string_view path) {
  constexpr std::array kExtensions{".woff2", ".woff", ".ttf", ".otf", ".ttc"};
  for (std::string_view extension : kExtensions) {
    if (path.ends_with(extension)) return true;
  }
  return false;
}

}  // namespace

std::expected<std::size_t, std::string> add_page_fonts(std::span<const shell::EmbeddedFile> assets,
                                                       const std::filesystem::path& folder) {
  if (folder.empty()) return 0;
  std::size_t written = 0;
  for (const shell::EmbeddedFile& file : assets) {
    if (!is_font_file(file.path)) continue;
    if (written == 0) {
      std::error_code error;
      std::filesystem::create_directories(folder, error);
      if (error) return std::unexpected(fmt::format("{}: {}", folder.string(), error.message()));
    }
    // The table's names are the build's own; only the last part is taken all the same.
    auto name = std::filesystem::path(file.path).filename();
    if (name.empty()) continue;
    const auto path = folder / name;
    // A plain write: the folder is this run's own and goes with it, and a flush to disk of some
    // megabytes would hold up every start.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string content = shell::embedded_content(file);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return std::unexpected(fmt::format("{}: could not be written", path.string()));
    // Into the current configuration, the one the toolkit's font map reads when it is made; file
    // by file, so no cache of the folder is looked for or kept.
    const auto* added = reinterpret_cast<const FcChar8*>(path.c_str());
    if (FcConfigAppFontAddFile(nullptr, added) != FcTrue) {
      return std::unexpected(fmt::format("the font configuration refused {}", path.string()));
    }
    ++written;
  }
  return written;
}

}  // namespace brask::window
