#include "shared/picture.hpp"

namespace brask::shared {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t big_endian_u32(std::string_view bytes) {
  std::uint32_t out = 0;
  for (std::size_t i = 0; i < 4; ++i) out = (out << 8) | static_cast<unsigned char>(bytes[i]);
  return out;
}

}  // namespace

std::optional<PictureKind> picture_kind(std::string_view head) {
  if (head.starts_with(kPngSignature)) return PictureKind::Png;
  if (head.starts_with("\xff\xd8\xff")) return PictureKind::Jpeg;
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return PictureKind::Gif;
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") {
    return PictureKind::Webp;
  }
  return std::nullopt;
}

std::optional<PictureSize> png_size(std::string_view bytes) {
  // The signature, then the first chunk whole: its length (13), its type, width, height, five
  // bytes of depth and methods, and its check.
  if (bytes.size() < 33 || !bytes.starts_with(kPngSignature)) return std::nullopt;
  if (big_endian_u32(bytes.substr(8)) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  return PictureSize{big_endian_u32(bytes.substr(16)), big_endian_u32(bytes.substr(20))};
}

}  // namespace brask::shared
