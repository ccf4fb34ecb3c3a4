#pragma once

// The user's favourite catalogue projects: favorites.json in the data root, a JSON array in the
// order the favourites were added, shared by every instance. Every operation reads the file
// anew; the changing ones hold one process-wide lock across read, change and write, and replace
// the file atomically.

#include <expected>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "content/content_error.hpp"
#include "shared/record_fields.hpp"

namespace brask::content {

// Three texts the interface chose, compared byte for byte.
struct Favorite {
  std::string platform;
  std::string content_type;
  std::string project_id;

  bool operator==(const Favorite&) const = default;
};

std::filesystem::path favorites_file_path(const std::filesystem::path& data_root);

// The list in file order; empty when the file does not exist. `Io` when it cannot be read,
// `JSONParse` when it is not an array of favourites.
std::expected<std::vector<Favorite>, ContentError> read_favorites(
    const std::filesystem::path& file);

// Replaces the file with the whole list, pretty-printed with a two-space indent and no final line
// break ("[]" when empty).
std::expected<void, ContentError> write_favorites(const std::filesystem::path& file,
                                                  const std::vector<Favorite>& list);

std::expected<bool, ContentError> is_favorited(const std::filesystem::path& file,
                                               const Favorite& favorite);

// Appends the favourite unless an equal one is there (then the file is left as it was).
std::expected<void, ContentError> add_favorite(const std::filesystem::path& file,
                                               const Favorite& favorite);

// Drops every equal favourite and writes what is left, also when nothing was dropped.
std::expected<void, ContentError> remove_favorite(const std::filesystem::path& file,
                                                  const Favorite& favorite);

}  // namespace brask::content

namespace brask::shared {

template <>
struct Record<content::Favorite> {
  static constexpr std::string_view name = "Favorite";
  static auto fields(content::Favorite& f) {
    return std::tuple{field("platform", f.platform), field("content_type", f.content_type),
                      field("project_id", f.project_id)};
  }
};

}  // namespace brask::shared
