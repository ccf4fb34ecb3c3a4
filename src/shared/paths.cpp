/*
 * Checks names and relative paths from outside input as text alone, and checks against the file
 * system whether a path resolves inside a base folder. `join_inside` appends only what
 * `is_safe_relative_path` accepts, which requires every slash-separated part to pass
 * `is_plain_component`. `is_within` compares whole components once both paths are made canonical.
 */
#include "shared/paths.hpp"

#include <algorithm>
#include <system_error>

namespace brask::shared {

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  // The `<=` lets the text after the last slash be checked as a part too, so "a/" ends in an empty
  // part and is refused.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (!is_plain_component(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool is_safe_link_target(std::string_view link_path, std::string_view target) {
  if (target.empty() || target.front() == '/' ||
      target.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
    return false;
  }
  // The folders the link lies in, below the base.
  long depth = static_cast<long>(std::count(link_path.begin(), link_path.end(), '/'));
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::filesystem::path> join_inside(const std::filesystem::path& base,
                                                 std::string_view relative) {
  if (!is_safe_relative_path(relative)) return std::nullopt;
  return base / std::filesystem::path(std::string(relative));
}

bool is_within(const std::filesystem::path& base, const std::filesystem::path& path) {
  std::error_code ec;
  auto b = std::filesystem::weakly_canonical(base, ec);
  // An empty base has no components, so every path would match it.
  if (ec || b.empty()) return false;
  auto p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto bi = b.begin();
  auto pi = p.begin();
  // Components are compared rather than characters, so "base2" does not count as inside "base".
  for (; bi != b.end(); ++bi, ++pi) {
    if (bi->empty() && std::next(bi) == b.end()) break;  // trailing separator of the base
    // Running out of `p` first means the path is shorter than the base, as its parent folder is.
    if (pi == p.end() || *bi != *pi) return false;
  }
  return true;
}

}  // namespace brask::shared
