#include "music/music_files.hpp"

#include <dirent.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "log/log.hpp"
#include "music/log_targets.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"
#include "shared/utf8.hpp"

namespace brask::music {
namespace {

// The name's stem and extension, split at its last dot; none when the name has no dot or its
// only dot is its first character.
std::optional<std::pair<std::string_view, std::string_view>> split_extension(
    std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::pair{name.substr(0, dot), name.substr(dot + 1)};
}

bool is_music_extension(std::string_view extension) {
  if (!shared::is_valid_utf8(extension)) return false;
  auto lower = unicode_lower(extension);
  return std::ranges::find(kMusicExtensions, lower) != std::end(kMusicExtensions);
}

// Links are followed; a file whose kind cannot be read is not a file.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

Json MusicError::to_record() const { return shared::error_record("Io", Json(message)); }

std::string unicode_lower(std::string_view text) {
  auto lower = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  lower.toLower(icu::Locale::getRoot());
  std::string out;
  lower.toUTF8String(out);
  return out;
}

std::vector<MusicFile> collect_music_files(const NextFolderEntry& next) {
  std::vector<MusicFile> files;
  size_t unreadable_in_row = 0;
  while (auto entry = next()) {
    if (!*entry) {
      log::warn(log_targets::kMusic, "Could not read music directory entry: {}",
                shared::os_error_text(entry->error()));
      // A folder that fails on every read would otherwise be asked for ever.
      if (++unreadable_in_row >= kMaxUnreadableEntriesInRow) break;
      continue;
    }
    unreadable_in_row = 0;
    const auto& path = **entry;
    if (!is_file(path)) continue;
    const std::string file_name = path.filename().native();
    auto parts = split_extension(file_name);
    if (!parts || !is_music_extension(parts->second)) continue;
    if (!shared::is_valid_utf8(parts->first)) continue;
    files.push_back({std::string(parts->first), shared::utf8_lossy(path.native())});
  }
  sort_music_files(files);
  return files;
}

std::expected<std::vector<MusicFile>, MusicError> list_music_files(
    const std::filesystem::path& folder) {
  // readdir rather than std::filesystem's iterator, which ends the listing at the first entry
  // it cannot read.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir)
    return std::unexpected(MusicError{shared::os_error_text({errno, std::system_category()})});
  return collect_music_files([&]() -> std::optional<FolderEntry> {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno == 0) return std::nullopt;
        return std::unexpected(std::error_code(errno, std::system_category()));
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      return folder / name;
    }
  });
}

void sort_music_files(std::vector<MusicFile>& files) {
  std::vector<std::pair<std::string, MusicFile>> keyed;
  keyed.reserve(files.size());
  for (auto& file : files) keyed.emplace_back(unicode_lower(file.name), std::move(file));
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, MusicFile>::first);
  files.clear();
  for (auto& [key, file] : keyed) files.push_back(std::move(file));
}

}  // namespace brask::music
