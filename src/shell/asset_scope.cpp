#include "shell/asset_scope.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "shared/files.hpp"
#include "shared/paths.hpp"
#include "shared/picture.hpp"
#include "shared/text.hpp"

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

// A file the launcher keeps for itself beside its stores, whatever it is called before them.
bool store_companion(const std::filesystem::path& relative) {
  return std::ranges::any_of(relative, [](const std::filesystem::path& part) {
    const std::string& name = part.native();
    return name.ends_with(".lock") || name.find(".tmp-") != std::string::npos ||
           name.find(".corrupt-") != std::string::npos;
  });
}

bool shown_by_name(const std::filesystem::path& name) {
  std::string extension = name.extension().string();
  if (extension.size() < 2) return false;
  auto matches = [&](std::string_view known) {
    return shared::iequals_ascii(std::string_view(extension).substr(1), known);
  };
  return std::ranges::any_of(kPictureExtensions, matches) ||
         std::ranges::any_of(kSoundExtensions, matches);
}

bool begins_a_picture(int fd) {
  std::array<char, shared::kPictureSignatureBytes> head{};
  ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  return got > 0 &&
         shared::picture_kind(std::string_view(head.data(), static_cast<size_t>(got))).has_value();
}

}  // namespace

AssetScope::AssetScope(std::filesystem::path root, std::vector<std::filesystem::path> withheld,
                       std::vector<std::string> picture_names)
    : root_(std::move(root)), picture_names_(std::move(picture_names)) {
  for (const auto& path : withheld) {
    auto relative = path.lexically_normal().lexically_relative(root_.lexically_normal());
    if (!relative.empty() && *relative.begin() != "..") withheld_.push_back(std::move(relative));
  }
}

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
  const size_t root_spellings = bases.size();
  {
    std::lock_guard lock(mutex_);
    for (const auto& picked : picked_) {
      for (auto& spelling : spellings(picked)) bases.push_back(std::move(spelling));
    }
  }
  auto wanted = path.lexically_normal();
  for (size_t i = 0; i < bases.size(); ++i) {
    const auto& base = bases[i];
    if (base.empty() || base == base.root_path()) continue;
    auto relative = wanted.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") continue;
    // Withheld as if outside: the page learns nothing of what lies there.
    if (store_companion(relative)) return std::unexpected(AssetRefusal::outside);
    if (i < root_spellings) {
      for (const auto& withheld : withheld_) {
        auto below = relative.lexically_relative(withheld);
        if (!below.empty() && *below.begin() != "..") {
          return std::unexpected(AssetRefusal::outside);
        }
      }
    }
    std::filesystem::path folder = base;
    // The file the user picked is shown as it is; what lies below a folder only when shown.
    bool picked_itself = relative == ".";
    if (picked_itself) {
      // Its own name is the one step below its folder.
      folder = base.parent_path();
      relative = base.filename();
    }
    auto fd = shared::open_regular_file_beneath(folder, relative);
    if (!fd) return std::unexpected(AssetRefusal::not_found);
    bool named_picture =
        std::ranges::find(picture_names_, relative.filename().native()) != picture_names_.end();
    if (!picked_itself && !named_picture && !shown_by_name(relative.filename()) &&
        !begins_a_picture(*fd)) {
      ::close(*fd);
      return std::unexpected(AssetRefusal::outside);
    }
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
