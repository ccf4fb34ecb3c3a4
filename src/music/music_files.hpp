#pragma once

// The audio files the user put into the data folder's `music` folder, as the music player's
// playlist: the folder's own files with an audio extension, in a stable case-insensitive order
// of their names.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/json.hpp"
#include "shared/record_fields.hpp"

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

// The extensions listed, compared in lower case.
inline constexpr std::string_view kMusicExtensions[] = {"mp3", "wav",  "ogg", "flac", "m4a",
                                                        "aac", "opus", "wma", "aiff", "aif"};

// Full Unicode lower-casing of UTF-8 text (a final capital sigma becomes "ς").
std::string unicode_lower(std::string_view text);

// The files of `folder` (links followed, sub-folders not entered) whose extension is one of
// `kMusicExtensions`, in the order of `sort_music_files` from the folder's order. A name that
// is not UTF-8 is skipped silently; an entry the system cannot read ends the listing with a Warn
// line under `music`.
std::expected<std::vector<MusicFile>, MusicError> list_music_files(
    const std::filesystem::path& folder);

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
