#include "content/favorites.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::content {
namespace {

constexpr std::string_view kLogTarget = "content::favorites";

// Orders every read-change-write of the file in the process, so that two changes at once keep
// each other's entries; the file lock beside it does the same among processes.
std::mutex& favorites_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::expected<shared::StoreLock, ContentError> lock_favorites(const std::filesystem::path& file) {
  auto held = shared::StoreLock::acquire(favorites_mutex(), file);
  if (held) return std::move(*held);
  // Where the lock cannot be made the file cannot be written either: the same failure.
  auto error = ContentError::io(held.error());
  log::warn(kLogTarget, "Failed to write favorites: {}", error.display());
  return std::unexpected(error);
}

// A failed write is logged and answered: the interface must not show a favourite that was lost.
std::expected<void, ContentError> write_logged(const std::filesystem::path& file,
                                               const std::vector<Favorite>& list) {
  auto written = write_favorites(file, list);
  if (!written) log::warn(kLogTarget, "Failed to write favorites: {}", written.error().display());
  return written;
}

}  // namespace

std::filesystem::path favorites_file_path(const std::filesystem::path& data_root) {
  return data_root / "favorites.json";
}

std::expected<std::vector<Favorite>, ContentError> read_favorites(
    const std::filesystem::path& file) {
  std::error_code ec;
  // A file whose metadata cannot be read (above all a missing one) holds no favourites.
  if (auto status = std::filesystem::status(file, ec); ec) return std::vector<Favorite>{};
  auto bytes = shared::read_file(file, shared::kStoreFileCap);
  if (!bytes) return std::unexpected(ContentError::io(bytes.error()));
  auto list = shared::read_json_text<std::vector<Favorite>>(*bytes);
  if (!list)
    return std::unexpected(ContentError{ContentError::Kind::JSONParse, list.error().text()});
  return std::move(*list);
}

std::expected<void, ContentError> write_favorites(const std::filesystem::path& file,
                                                  const std::vector<Favorite>& list) {
  auto written = shared::atomic_write(file, shared::to_json(list).dump(2));
  if (!written) return std::unexpected(ContentError::io(written.error()));
  return {};
}

std::expected<bool, ContentError> is_favorited(const std::filesystem::path& file,
                                               const Favorite& favorite) {
  auto list = read_favorites(file);
  if (!list) return std::unexpected(list.error());
  return std::ranges::find(*list, favorite) != list->end();
}

std::expected<void, ContentError> add_favorite(const std::filesystem::path& file,
                                               const Favorite& favorite) {
  auto lock = lock_favorites(file);
  if (!lock) return std::unexpected(lock.error());
  auto list = read_favorites(file);
  if (!list) return std::unexpected(list.error());
  if (std::ranges::find(*list, favorite) != list->end()) return {};
  list->push_back(favorite);
  return write_logged(file, *list);
}

std::expected<void, ContentError> remove_favorite(const std::filesystem::path& file,
                                                  const Favorite& favorite) {
  auto lock = lock_favorites(file);
  if (!lock) return std::unexpected(lock.error());
  auto list = read_favorites(file);
  if (!list) return std::unexpected(list.error());
  std::erase(*list, favorite);
  return write_logged(file, *list);
}

}  // namespace brask::content
