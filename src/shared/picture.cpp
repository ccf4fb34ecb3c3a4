/*
 * Tells picture kinds apart by their leading bytes, reads a PNG's size from its header chunk, and
 * copies a file only after its first bytes prove it is a picture. The copy streams pieces into a
 * pending file beside the target while collecting the first `kPictureSignatureBytes` for the
 * check. It commits only when both the check and every write succeed.
 */
#include "shared/picture.hpp"

#include <string>

#include "shared/files.hpp"

namespace brask::shared {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t big_endian_u32(std::string_view bytes) {
  std::uint32_t out = 0;
  // Builds the value most significant byte first; the caller must pass at least four bytes.
  for (std::size_t i = 0; i < 4; ++i) out = (out << 8) | static_cast<unsigned char>(bytes[i]);
  return out;
}

}  // namespace

std::optional<PictureKind> picture_kind(std::string_view head) {
  if (head.starts_with(kPngSignature)) return PictureKind::Png;
  if (head.starts_with("\xff\xd8\xff")) return PictureKind::Jpeg;
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return PictureKind::Gif;
  // Twelve bytes are needed to hold the four at offset 8, so eleven bytes ending in "WEB" are
  // refused.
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

std::expected<void, PictureCopyError> copy_picture(const std::filesystem::path& from,
                                                   const std::filesystem::path& to,
                                                   std::filesystem::perms mode) {
  auto file = PendingFile::open_beside(to, mode);
  if (!file) return std::unexpected(PictureCopyError{false, file.error()});
  std::string head;
  bool not_a_picture = false;
  auto copied =
      read_in_pieces(from, [&](std::string_view piece) -> std::expected<void, std::error_code> {
        // Pieces may be of any size, so the head is filled across several of them until it holds
        // exactly 12 bytes. It is checked once, at that moment.
        if (head.size() < kPictureSignatureBytes) {
          head.append(piece.substr(0, kPictureSignatureBytes - head.size()));
          if (head.size() == kPictureSignatureBytes && !picture_kind(head)) {
            not_a_picture = true;
            // Cancelling stops the reading, and the flag tells this refusal apart from a real read
            // or write error.
            return std::unexpected(std::make_error_code(std::errc::operation_canceled));
          }
        }
        return file->write(piece);
      });
  // A file shorter than every signature is told by what it has.
  if (copied && !picture_kind(head)) not_a_picture = true;
  // Returning here skips `commit`, so the pending file never takes the place of `to`.
  if (not_a_picture) return std::unexpected(PictureCopyError{true, {}});
  if (copied) copied = file->commit(to);
  if (!copied) return std::unexpected(PictureCopyError{false, copied.error()});
  return {};
}

}  // namespace brask::shared
