#pragma once

// The audio files the user put into the data folder's `music` folder, as the music player's
// playlist: the folder's own files with an audio extension, in a stable case-insensitive order
// of their names.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "shared/json.hpp"
#include "shared/record_fields.hpp"
#include "shell/asset_scope.hpp"

namespace brask::music {

struct MusicFile {
  // The file name without its last extension.
  std::string name;
  // The whole path, with anything that is not UTF-8 replaced by U+FFFD.
  std::string path;

  bool operator==(const MusicFile&) const = default;
};

// The component's one error: a folder that cannot be listed.
struct MusicError {
  // The system's text for the error.
  std::string message;

  // {"kind": "Io", "message": text}.
  Json to_record() const;
};

// The extensions listed, compared in lower case: the sounds the page may load.
inline constexpr const auto& kMusicExtensions = shell::kSoundExtensions;

// Full Unicode lower-casing of UTF-8 text (a final capital sigma becomes "ς").
std::string unicode_lower(std::string_view text);

// The files of `folder` (links followed, sub-folders not entered) whose extension is one of
// `kMusicExtensions`, in the order of `sort_music_files` from the folder's order. A name that
// is not UTF-8 is skipped silently; an entry the system cannot read is skipped with a Warn line
// under `music`, and the listing goes on with the next.
std::expected<std::vector<MusicFile>, MusicError> list_music_files(
    const std::filesystem::path& folder);

// One entry of a folder as the system lists it: its path, or why it could not be read.
using FolderEntry = std::expected<std::filesystem::path, std::error_code>;
// The folder's next entry; nullopt once all are listed.
using NextFolderEntry = std::function<std::optional<FolderEntry>()>;
// After this many unreadable entries in a row the folder is taken as ended.
inline constexpr size_t kMaxUnreadableEntriesInRow = 64;

// `list_music_files` over the entries `next` gives.
std::vector<MusicFile> collect_music_files(const NextFolderEntry& next);

// Sorts by the lower-case form of the names, comparing their UTF-8 bytes (a name that begins
// another comes first); names equal in lower case keep their order.
void sort_music_files(std::vector<MusicFile>& files);

}  // namespace brask::music

template <>
struct brask::shared::Record<brask::music::MusicFile> {
  static constexpr std::string_view name = "MusicFile";
  static auto fields(music::MusicFile& v) {
    return std::tuple{field("name", v.name), field("path", v.path)};
  }
};
