/*
 * Checks and writes a skin picture that arrives as Base64 text. save_skin works in a fixed order:
 * it strips any data-URL prefix, caps the text length, decodes it, checks the path's form, checks
 * the decoded bytes as a PNG of a skin's size, refuses a non-regular file already at the path, and
 * writes atomically. The first failed step decides the error, so bad Base64 is reported even when
 * the path is also bad.
 */
#include "account/skin.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "shared/base64.hpp"
#include "shared/files.hpp"
#include "shared/picture.hpp"

namespace brask::account {
namespace {

using Kind = AccountError::Kind;

// Owner may read and write; group and others may only read.
constexpr auto kSkinMode = static_cast<std::filesystem::perms>(0644);

// A skin's picture: 64 pixels wide in the classic square and the older half-height layouts,
// and the same shapes at 2, 4, 8 or 16 times the size, which authentication servers serve as
// high-resolution skins.
bool skin_sized(shared::PictureSize size) {
  // Widths run 64, 128, 256, 512, 1024; for example 128x64 passes, while 96x96 (no such width) and
  // 64x128 (taller than wide) fail.
  for (std::uint32_t width = 64; width <= 1024; width *= 2) {
    if (size.width == width && (size.height == width || size.height == width / 2)) return true;
  }
  return false;
}

AccountError not_a_skin() {
  return AccountError::with_text(
      Kind::Io,
      fmt::format("a skin is a PNG picture of 64x64 or 64x32 pixels (or a multiple of them up to "
                  "1024 pixels wide) and at most {} bytes",
                  kMaxSkinBytes));
}

bool names_a_png(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  // A name shorter than the four characters of the ending cannot end in it.
  if (name.size() < 4) return false;
  std::string ending = name.substr(name.size() - 4);
  // Only the ending is lowercased, so "skin.PNG" passes.
  std::ranges::transform(ending, ending.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".png";
}

}  // namespace

std::expected<void, AccountError> save_skin(std::string_view base64_skin_url,
                                            const std::filesystem::path& path) {
  std::string_view text = base64_skin_url;
  // Only the first comma is cut at; a text with no comma is decoded whole.
  if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
  // Every four characters are three bytes: a longer text is no skin, and is not decoded.
  if (text.size() / 4 * 3 > kMaxSkinBytes + 3) return std::unexpected(not_a_skin());
  auto bytes = shared::base64_decode_strict(text, shared::Base64Padding::Forbidden);
  // If both readings fail, the padded reading's error is the one reported.
  if (!bytes) bytes = shared::base64_decode_strict(text, shared::Base64Padding::Required);
  if (!bytes)
    return std::unexpected(AccountError::with_text(Kind::Base64DecodeError, bytes.error()));

  if (!path.is_absolute()) {
    return std::unexpected(AccountError::with_text(
        Kind::Io, "a skin is saved only to an absolute path: " + path.string()));
  }
  if (!names_a_png(path)) {
    return std::unexpected(AccountError::with_text(
        Kind::Io, "a skin is saved only as a file whose name ends in .png: " + path.string()));
  }
  auto size = shared::png_size(*bytes);
  // png_size reads only the signature and header chunk, so text bytes or a truncated header give
  // no size.
  if (bytes->size() > kMaxSkinBytes || !size || !skin_sized(*size)) {
    return std::unexpected(not_a_skin());
  }
  struct stat st {};
  // lstat does not follow links, so a symlink or a folder at the path is refused; a missing path
  // fails lstat and goes on to the write.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return std::unexpected(
        AccountError::with_text(Kind::Io, "not a regular file: " + path.string()));
  }
  // The folder is not created, so a missing one fails here with the OS error text.
  if (auto written = shared::atomic_write(path, *bytes, kSkinMode); !written) {
    return std::unexpected(AccountError::with_text(
        Kind::Io, fmt::format("{}: {}", path.string(), shared::os_error_text(written.error()))));
  }
  return {};
}

}  // namespace brask::account
