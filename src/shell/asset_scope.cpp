#include "shell/asset_scope.hpp"

#include "shared/paths.hpp"

namespace brask::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]);
    int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace

AssetScope::AssetScope(std::filesystem::path root) : root_(std::move(root)) {}

void AssetScope::allow_picked(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  picked_.push_back(path);
}

bool AssetScope::allows(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return false;
  if (shared::is_within(root_, path)) return true;
  std::lock_guard lock(mutex_);
  for (const auto& picked : picked_) {
    if (shared::is_within(picked, path)) return true;
  }
  return false;
}

std::optional<std::filesystem::path> asset_path(std::string_view url_path) {
  if (!url_path.starts_with('/')) return std::nullopt;
  url_path.remove_prefix(1);
  auto query = url_path.find_first_of("?#");
  if (query != std::string_view::npos) url_path = url_path.substr(0, query);
  auto decoded = percent_decode(url_path);
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path path(*decoded);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace brask::shell
