#include "worldmap/png.hpp"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace brask::worldmap {
namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Tiles are encoded on every request, so speed matters more than the last few percent of size:
// a low deflate level and the one "up" filter (rows of a map resemble the row above) encode a
// shaded 512-block tile about twice as fast as the defaults, for a file about a third larger.
constexpr int kCompressionLevel = 3;
constexpr int kFilters = SPNG_FILTER_CHOICE_UP;

}  // namespace

std::expected<std::string, std::string> encode_png(const std::vector<std::uint8_t>& rgba,
                                                   std::uint32_t width, std::uint32_t height) {
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::unexpected(std::string("out of memory"));
  auto failed = [](int code) { return std::unexpected(std::string(spng_strerror(code))); };
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1)) return failed(rc);
  if (int rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kCompressionLevel)) {
    return failed(rc);
  }
  if (int rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, kFilters)) return failed(rc);
  if (int rc = spng_set_ihdr(ctx.get(), &header)) return failed(rc);
  if (int rc = spng_encode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE)) {
    return failed(rc);
  }
  std::size_t size = 0;
  int rc = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &rc);
  if (buffer == nullptr) return failed(rc);
  std::string png(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return png;
}

}  // namespace brask::worldmap
