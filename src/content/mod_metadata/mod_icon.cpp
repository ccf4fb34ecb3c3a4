/*
 * Chooses the icon path to show, and reads an icon value as either one text or an object mapping
 * sizes to paths. `choose_icon_path` scans the size object in document order and keeps the largest
 * parsed size.
 */
#include "content/mod_metadata/mod_icon.hpp"

#include <charconv>
#include <cstdint>

namespace brask::content {
namespace {

// "+64" gives 64, while "64x64", "-1", "+", "" and values that overflow 64 bits all give 0.
std::uint64_t icon_size(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (key.empty() || ec != std::errc() || end != key.data() + key.size()) return 0;
  return value;
}

}  // namespace

std::string choose_icon_path(const ModIcon& icon) {
  if (const auto* path = std::get_if<std::string>(&icon.value)) return *path;
  const auto& sizes = std::get<TextMembers>(icon.value).entries;
  const std::string* best = nullptr;
  std::uint64_t best_size = 0;
  for (const auto& [key, path] : sizes) {
    std::uint64_t size = icon_size(key);
    // `>=` lets a later equal size win, and makes the first entry win even with size 0:
    // {"16":"s.png","32":"b.png","x":"c.png"} gives "b.png".
    if (!best || size >= best_size) {
      best = &path;
      best_size = size;
    }
  }
  return best ? *best : std::string();
}

}  // namespace brask::content

namespace brask::shared {

std::expected<content::ModIcon, JsonError> JsonRead<content::ModIcon>::read(const JsonNode& node) {
  // Checked first, so malformed JSON is reported as such rather than as a variant mismatch.
  if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
  if (node.is_string()) return content::ModIcon{node.string()};
  auto sizes = read_json<content::TextMembers>(node);
  if (!sizes) {
    // Every way the object form can fail, a non-text member included, is reported with this one
    // message.
    return std::unexpected(node.error("data did not match any variant of untagged enum ModIcon"));
  }
  return content::ModIcon{std::move(*sizes)};
}

}  // namespace brask::shared
