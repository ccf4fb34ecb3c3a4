/*
 * Resolves an instance's folder and the path of one of its worlds, and reads a world's icon as a
 * PNG data URL. It also deletes a world folder, lists screenshots and removes mod files. Failures
 * come back as ContentError of kind Io. remove_mod_files keeps going past files it cannot remove
 * and reports them all in one error at the end.
 */
#include "content/instance_files.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "content/folder_entries.hpp"
#include "content/log_targets.hpp"
#include "content/mod_caches.hpp"
#include "instance/store.hpp"
#include "log/log.hpp"
#include "shared/base64.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

// A world icon is a small picture; anything near this is no world's.
constexpr std::size_t kSaveIconCap = 8 << 20;

// Compared against a file's extension without its dot, ignoring ASCII case.
constexpr std::array<std::string_view, 6> kScreenshotExtensions = {"png", "jpg",  "jpeg",
                                                                   "gif", "webp", "bmp"};

// Names of different lengths never match. Only A to Z are folded, so any other bytes must be
// equal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// For "shot.PNG" the extension is ".PNG", the text is "PNG", and it matches "png". A name ending
// in a bare dot has extension "." and fails the size check.
bool is_screenshot_name(const std::filesystem::path& name) {
  // ".png" has no extension: a name starting with its only dot is all stem.
  auto extension = name.extension().native();
  if (extension.size() < 2) return false;
  std::string_view text = std::string_view(extension).substr(1);
  return std::ranges::any_of(kScreenshotExtensions, [&](std::string_view known) {
    return equals_ignoring_ascii_case(text, known);
  });
}

// When canonical fails, for a path that does not exist among other cases, the path is used as
// given.
std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

std::expected<std::filesystem::path, ContentError> content_instance_folder(
    const std::filesystem::path& instances, std::string_view instance_id) {
  auto folder = instance::instance_folder(instances, instance_id);
  // Any error from the instance store becomes Io, keeping its message.
  if (!folder) return std::unexpected(ContentError{ContentError::Kind::Io, folder.error().message});
  return std::move(*folder);
}

std::expected<std::filesystem::path, ContentError> save_folder_path(
    const std::filesystem::path& instances, std::string_view instance_id,
    std::string_view folder_name) {
  auto folder = content_instance_folder(instances, instance_id);
  if (!folder) return folder;
  // The world name must pass is_plain_component before it is joined under saves.
  if (!shared::is_plain_component(folder_name)) {
    return std::unexpected(ContentError{
        ContentError::Kind::Io,
        fmt::format("Invalid world folder name \"{}\": it must be one plain folder name",
                    shared::utf8_lossy(folder_name))});
  }
  return *folder / "saves" / std::string(folder_name);
}

std::expected<std::string, ContentError> read_save_icon(const std::filesystem::path& save) {
  // The read is bounded by kSaveIconCap, and any read failure comes back as Io.
  auto bytes = shared::read_file(save / "icon.png", kSaveIconCap);
  if (!bytes) return std::unexpected(ContentError::io(bytes.error()));
  return "data:image/png;base64," + shared::base64_encode(*bytes);
}

std::expected<void, ContentError> delete_save_folder(const std::filesystem::path& save) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link is accepted as a link whatever it points
  // to.
  auto status = std::filesystem::symlink_status(save, ec);
  if (ec) return std::unexpected(ContentError::io(ec));
  if (!std::filesystem::is_directory(status) && !std::filesystem::is_symlink(status)) {
    return std::unexpected(ContentError::io(std::make_error_code(std::errc::not_a_directory)));
  }
  // remove_all does not follow links, so for a link only the link itself is removed.
  std::filesystem::remove_all(save, ec);
  if (ec) return std::unexpected(ContentError::io(ec));
  return {};
}

std::expected<std::vector<std::string>, ContentError> list_screenshots(
    const std::filesystem::path& folder) {
  // A folder missing from an instance that is there yields no entries, so the result is an empty
  // list rather than an error.
  auto entries = folder_entries(folder);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> shots;
  for (const auto& entry : *entries) {
    if (!is_screenshot_name(entry.path().filename())) continue;
    std::error_code ec;
    // is_regular_file follows links, and an error skips the entry.
    if (!std::filesystem::is_regular_file(entry.path(), ec)) continue;
    shots.push_back(shared::utf8_lossy(entry.path().native()));
  }
  // Full paths are sorted as strings, so the order follows the byte values of the paths.
  std::ranges::sort(shots);
  return shots;
}

std::expected<void, ContentError> remove_mod_files(const std::filesystem::path& instance,
                                                   const std::vector<std::string>& files) {
  std::vector<std::string> kept;
  for (const auto& file : files) {
    const std::filesystem::path given(file);
    // Used only in log messages.
    const auto resolved = canonical_or_same(given);
    // The entry removed is the one in the file's folder, resolved on its own: a link is removed
    // itself, and a folder link cannot carry the removal out of the instance.
    const auto name = given.filename();
    // A file counts as inside when it is absolute, has a real last name, and both it and its
    // parent lie within instance. For example, "/inst/mods/.." is refused by its name.
    bool inside = given.is_absolute() && !name.empty() && name != "." && name != ".." &&
                  shared::is_within(instance, given) &&
                  shared::is_within(instance, given.parent_path());
    if (!inside) {
      log::warn(log_targets::kInstalledMods, "Refusing to remove file outside instance root: {}",
                resolved.string());
      kept.push_back(file);
      continue;
    }
    // A failed unlink is logged with errno's text and the file is kept.
    if (::unlink((canonical_or_same(given.parent_path()) / name).c_str()) != 0) {
      log::warn(log_targets::kInstalledMods, "Failed to remove file {}: {}", resolved.string(),
                shared::os_error_text({errno, std::system_category()}));
      kept.push_back(file);
    }
  }
  // Three files with one outside gives "1 of 3 files were not removed: " followed by that path.
  if (kept.empty()) return {};
  return std::unexpected(
      ContentError{ContentError::Kind::Io,
                   fmt::format("{} of {} files were not removed: {}", kept.size(), files.size(),
                               shared::utf8_lossy(fmt::format("{}", fmt::join(kept, ", "))))});
}

}  // namespace brask::content
