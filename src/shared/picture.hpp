#pragma once

// Pictures told by their first bytes, never by their names: a file named "x.png" may hold
// anything, and a picture the launcher keeps under a name of its own ("background") has none.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace brask::shared {

enum class PictureKind { Png, Jpeg, Gif, Webp };

// The bytes `picture_kind` needs to tell every kind apart.
inline constexpr std::size_t kPictureSignatureBytes = 12;

// The kind of picture `head` (a file's first bytes) begins, when it begins one of them.
std::optional<PictureKind> picture_kind(std::string_view head);

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// The size a PNG's header chunk gives: the signature followed by a whole "IHDR" chunk of 13
// bytes; nullopt for anything else.
std::optional<PictureSize> png_size(std::string_view bytes);

// Why `copy_picture` copied nothing: the source is no picture, or the system's error (a source
// that is not a regular file: `std::errc::invalid_argument`).
struct PictureCopyError {
  bool not_a_picture = false;
  std::error_code error;
};

// Copies `from` to `to` as `atomic_copy` does, only when its first bytes begin a picture
// (`picture_kind`); they are checked before anything is written, and `to` is left as it was
// otherwise. What lands in the data folder the page may read back, so the launcher's copies of
// pictures the page names are never anything else.
std::expected<void, PictureCopyError> copy_picture(const std::filesystem::path& from,
                                                   const std::filesystem::path& to,
                                                   std::filesystem::perms mode);

}  // namespace brask::shared
