#pragma once

// Pictures told by their first bytes, never by their names: a file named "x.png" may hold
// anything, and a picture the launcher keeps under a name of its own ("background") has none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace brask::shared
