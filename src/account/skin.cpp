#include "account/skin.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "shared/base64.hpp"
#include "shared/files.hpp"

namespace brask::account {
namespace {

using Kind = AccountError::Kind;

constexpr auto kSkinMode = static_cast<std::filesystem::perms>(0644);

bool names_a_png(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.size() < 4) return false;
  std::string ending = name.substr(name.size() - 4);
  std::ranges::transform(ending, ending.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending == ".png";
}

}  // namespace

std::expected<void, AccountError> save_skin(std::string_view base64_skin_url,
                                            const std::filesystem::path& path) {
  std::string_view text = base64_skin_url;
  if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
  auto bytes = shared::base64_decode_strict(text, shared::Base64Padding::Forbidden);
  if (!bytes) bytes = shared::base64_decode_strict(text, shared::Base64Padding::Required);
  if (!bytes)
    return std::unexpected(AccountError::with_text(Kind::Base64DecodeError, bytes.error()));

  if (!names_a_png(path)) {
    return std::unexpected(AccountError::with_text(
        Kind::Io, "a skin is saved only as a file whose name ends in .png: " + path.string()));
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return std::unexpected(
        AccountError::with_text(Kind::Io, "not a regular file: " + path.string()));
  }
  if (auto written = shared::atomic_write(path, *bytes, kSkinMode); !written) {
    return std::unexpected(AccountError::io(written.error()));
  }
  return {};
}

}  // namespace brask::account
