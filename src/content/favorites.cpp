/*
 * Keeps the favourites list in one JSON file through the shared store helpers. Reads go through
 * read_store with the store size cap. Changes go through change_store, which runs a callback on
 * the current content under the in-process mutex and writes what the callback returns.
 * favorites_in turns the stored content into the list and treats a missing file as empty.
 */
#include "content/favorites.hpp"

#include <algorithm>
#include <functional>
#include <system_error>

#include "content/log_targets.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/json_write.hpp"
#include "shared/strict_json.hpp"

namespace brask::content {
namespace {

// Orders every read-change-write of the file in the process, so that two changes at once keep
// each other's entries; the file lock beside it does the same among processes.
shared::StoreMutex& favorites_mutex() {
  static shared::StoreMutex mutex;
  return mutex;
}

std::expected<std::vector<Favorite>, ContentError> favorites_in(const shared::StoreContent& found) {
  // A missing file holds no favourites.
  if (found.missing()) return std::vector<Favorite>{};
  // Any other failure to read, e.g. a directory in the file's place, is an Io error.
  if (!found.text) return std::unexpected(ContentError::io(found.error));
  auto list = shared::read_json_text<std::vector<Favorite>>(*found.text);
  if (!list)
    return std::unexpected(ContentError{ContentError::Kind::JSONParse, list.error().text()});
  return std::move(*list);
}

// Changes the list under the file's locks. A failed write is logged and answered: the interface
// must not show a favourite that was lost.
std::expected<void, ContentError> change_favorites(
    const std::filesystem::path& file,
    const std::function<bool(std::vector<Favorite>& list)>& change) {
  // Starts as success; the callback sets it when the stored list cannot be parsed.
  std::expected<void, ContentError> result;
  auto changed = shared::change_store(
      {file, favorites_mutex()}, [&](const shared::StoreContent& found) -> shared::StoreChange {
        auto list = favorites_in(found);
        if (!list) {
          result = std::unexpected(list.error());
          // An empty change writes nothing, so a broken file is kept as it was.
          return {};
        }
        // A change that returns false, such as adding one already there, also writes nothing.
        if (!change(*list)) return {};
        // Two-space pretty print, the same form write_favorites uses.
        return {shared::to_json(*list).dump(2)};
      });
  if (!changed) {
    // A failed store write replaces any parse error the callback set.
    result = std::unexpected(ContentError{ContentError::Kind::Io, changed.error().message});
    log::warn(log_targets::kFavorites, "Failed to write favorites: {}", result.error().display());
  }
  return result;
}

}  // namespace

std::filesystem::path favorites_file_path(const std::filesystem::path& data_root) {
  return data_root / "favorites.json";
}

std::expected<std::vector<Favorite>, ContentError> read_favorites(
    const std::filesystem::path& file) {
  return favorites_in(shared::read_store(file, shared::kStoreFileCap));
}

std::expected<void, ContentError> write_favorites(const std::filesystem::path& file,
                                                  const std::vector<Favorite>& list) {
  // Written directly, outside favorites_mutex and the store's change path.
  auto written = shared::atomic_write(file, shared::to_json(list).dump(2));
  if (!written) return std::unexpected(ContentError::io(written.error()));
  return {};
}

std::expected<bool, ContentError> is_favorited(const std::filesystem::path& file,
                                               const Favorite& favorite) {
  auto list = read_favorites(file);
  if (!list) return std::unexpected(list.error());
  // Read without the lock; the answer reflects the file when it was read.
  return std::ranges::find(*list, favorite) != list->end();
}

std::expected<void, ContentError> add_favorite(const std::filesystem::path& file,
                                               const Favorite& favorite) {
  return change_favorites(file, [&](std::vector<Favorite>& list) {
    if (std::ranges::find(list, favorite) != list.end()) return false;
    list.push_back(favorite);
    return true;
  });
}

std::expected<void, ContentError> remove_favorite(const std::filesystem::path& file,
                                                  const Favorite& favorite) {
  return change_favorites(file, [&](std::vector<Favorite>& list) {
    std::erase(list, favorite);
    // Always true, so the file is written even when nothing matched, e.g. "[]" for a missing file.
    return true;
  });
}

}  // namespace brask::content
