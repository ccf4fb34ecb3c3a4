#include "shell/asset_scope.hpp"

#include "shared/files.hpp"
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

std::expected<int, AssetRefusal> AssetScope::open(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return std::unexpected(AssetRefusal::outside);
  for (const auto& part : path.relative_path()) {
    // Compared by name only below, so a step up would escape the comparison.
    if (part == "." || part == "..") return std::unexpected(AssetRefusal::outside);
  }
  // The base as given and as the file system resolves it: the page may hold either spelling.
  auto spellings = [](const std::filesystem::path& base) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(base, ec);
    auto given = base.lexically_normal();
    if (!given.has_filename() && given != given.root_path()) given = given.parent_path();
    std::vector<std::filesystem::path> out{given};
    if (!ec && resolved != out.front()) out.push_back(resolved);
    return out;
  };
  std::vector<std::filesystem::path> bases = spellings(root_);
  {
    std::lock_guard lock(mutex_);
    for (const auto& picked : picked_) {
      for (auto& spelling : spellings(picked)) bases.push_back(std::move(spelling));
    }
  }
  auto wanted = path.lexically_normal();
  for (const auto& base : bases) {
    if (base.empty() || base == base.root_path()) continue;
    auto relative = wanted.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") continue;
    std::filesystem::path folder = base;
    if (relative == ".") {
      // A picked file itself: its own name is the one step below its folder.
      folder = base.parent_path();
      relative = base.filename();
    }
    auto fd = shared::open_regular_file_beneath(folder, relative);
    if (!fd) return std::unexpected(AssetRefusal::not_found);
    return *fd;
  }
  return std::unexpected(AssetRefusal::outside);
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
