#include "window/page_fonts.hpp"

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <glib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

#include "log/log.hpp"
#include "window/log_targets.hpp"

namespace brask::window {
namespace {

bool is_font_file(std::string_view path) {
  constexpr std::array kExtensions{".woff2", ".woff", ".ttf", ".otf", ".ttc"};
  for (std::string_view extension : kExtensions) {
    if (path.ends_with(extension)) return true;
  }
  return false;
}

// FreeType for this thread alone.
class FreeType {
 public:
  FreeType() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~FreeType() {
    if (library_) FT_Done_FreeType(library_);
  }
  FreeType(const FreeType&) = delete;
  FreeType& operator=(const FreeType&) = delete;
  FT_Library get() const { return library_; }

 private:
  FT_Library library_ = nullptr;
};

// HarfBuzz, which shapes the toolkit's text, reads a font file as it is and knows no WOFF: the
// plain OpenType font FreeType unpacks from a WOFF or WOFF2 file is written in its place.
std::expected<std::string, std::string> unpacked_font(FT_Library library, std::string_view woff) {
  FT_Face face = nullptr;
  if (!library || FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(woff.data()),
                                     static_cast<FT_Long>(woff.size()), 0, &face) != 0) {
    return std::unexpected(std::string("not a font FreeType reads"));
  }
  // Table tag 0: the whole font, as FreeType holds it (for a WOFF, the unpacked one).
  FT_ULong size = 0;
  std::string font;
  if (FT_Load_Sfnt_Table(face, 0, 0, nullptr, &size) == 0 && size > 0) {
    font.resize(size);
    if (FT_Load_Sfnt_Table(face, 0, 0, reinterpret_cast<FT_Byte*>(font.data()), &size) != 0) {
      font.clear();
    }
  }
  FT_Done_Face(face);
  if (font.empty()) return std::unexpected(std::string("FreeType could not unpack it"));
  return font;
}

// A configuration with the page's fonts, on its way to the main loop.
struct ReadFonts {
  FcConfig* config;
  std::size_t count;
};

gboolean make_current(gpointer data) {
  auto* read = static_cast<ReadFonts*>(data);
  if (FcConfigSetCurrent(read->config) != FcTrue) {
    log::warn(log_targets::kWindow, "The page's fonts could not be given to the toolkit");
    return G_SOURCE_REMOVE;
  }
  // A font map made meanwhile forgets what it found in the configuration before.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  log::info(log_targets::kWindow, "The page's fonts are the toolkit's too: {} files", read->count);
  return G_SOURCE_REMOVE;
}

void forget_read_fonts(gpointer data) {
  auto* read = static_cast<ReadFonts*>(data);
  // The current configuration keeps a reference of its own.
  FcConfigDestroy(read->config);
  delete read;
}

void read_page_fonts(std::span<const shell::EmbeddedFile> assets,
                     const std::filesystem::path& folder) {
  auto written = write_page_fonts(assets, folder);
  if (!written) {
    log::warn(log_targets::kWindow, "The page's fonts could not be given to the toolkit: {}",
              written.error());
    return;
  }
  if (written->empty()) return;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) {
    log::warn(log_targets::kWindow,
              "The page's fonts could not be given to the toolkit: no font "
              "configuration");
    return;
  }
  for (const auto& path : *written) {
    if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) != FcTrue) {
      log::warn(log_targets::kWindow, "The font configuration refused {}", path.string());
    }
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, make_current, new ReadFonts{config, written->size()},
                  forget_read_fonts);
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, std::string> write_page_fonts(
    std::span<const shell::EmbeddedFile> assets, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> written;
  FreeType freetype;
  for (const shell::EmbeddedFile& file : assets) {
    if (!is_font_file(file.path)) continue;
    if (written.empty()) {
      std::error_code error;
      std::filesystem::create_directories(folder, error);
      if (error) return std::unexpected(fmt::format("{}: {}", folder.string(), error.message()));
    }
    // The table's names are the build's own; only the last part is taken all the same.
    auto name = std::filesystem::path(file.path).filename();
    if (name.empty()) continue;
    std::string content = shell::embedded_content(file);
    // The CJK cuts and the emoji font are megabytes that this process reads once, here.
    shell::release_embedded_bytes(file);
    if (name.extension() == ".woff2" || name.extension() == ".woff") {
      auto unpacked = unpacked_font(freetype.get(), content);
      if (!unpacked) return std::unexpected(fmt::format("{}: {}", file.path, unpacked.error()));
      content = std::move(*unpacked);
      name.replace_extension(content.starts_with("OTTO") ? ".otf" : ".ttf");
    }
    auto path = folder / name;
    // A plain write: the folder is this run's own and goes with it, and a flush to disk of some
    // megabytes would hold up the start.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return std::unexpected(fmt::format("{}: could not be written", path.string()));
    written.push_back(std::move(path));
  }
  return written;
}

PageFonts::PageFonts(std::span<const shell::EmbeddedFile> assets, std::filesystem::path folder) {
  if (folder.empty()) return;
  worker_ = std::jthread([assets, folder = std::move(folder)] { read_page_fonts(assets, folder); });
}

}  // namespace brask::window
