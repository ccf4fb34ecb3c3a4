#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brask::shell {

// Which local files the page may load through the asset protocol: what it shows (pictures and
// sounds) below the data root and below folders the user picked in a dialog during this run,
// and the files picked themselves. Letting the page read any file of the user would hand every
// page script the whole home folder; letting it read any file of the data root would hand it
// the key and the account files, and with them the sealed sign-in tokens.
enum class AssetRefusal {
  outside,    // not below the data root or anything picked, or not a file the page shows
  not_found,  // missing, or not a plain file
};

// The names of what the page shows, by their extensions (compared in any ASCII case). A file
// without one of them is shown only when its first bytes begin a picture.
inline constexpr std::string_view kPictureExtensions[] = {"png", "jpg", "jpeg", "gif", "webp",
                                                          "bmp", "ico", "svg",  "avif"};
inline constexpr std::string_view kSoundExtensions[] = {"mp3", "wav",  "ogg", "flac", "m4a",
                                                        "aac", "opus", "wma", "aiff", "aif"};

class AssetScope {
 public:
  // `withheld`: files and folders below `root` that are never served, whatever their names or
  // contents (the key, the account files, the settings, the logs). Besides them, lock files and
  // the temporary and set-aside copies of stores ("*.lock", "*.tmp-*", "*.corrupt-*") never are.
  // `picture_names`: names the launcher gives the pictures it keeps without an extension (the
  // backgrounds), shown whatever kind of picture they hold.
  explicit AssetScope(std::filesystem::path root, std::vector<std::filesystem::path> withheld = {},
                      std::vector<std::string> picture_names = {});

  // A file or folder the user chose in a dialog.
  void allow_picked(const std::filesystem::path& path);
  bool allows(const std::filesystem::path& path) const;

  // Opens `path` for reading when the scope allows it: a path below the data root or something
  // picked, not itself withheld, leading (through any links: a music folder linked in from the
  // player's own) to a plain file that is a picture or sound by its own name or first bytes and
  // is none of the withheld files, lock files or store copies of the data root, wherever the
  // link lies and whatever it is called. The decision is made on the opened descriptor (its real
  // place, its identity and its bytes): checking a name first and opening it again later would
  // let a file swapped for a link in between hand out what lies elsewhere. Both transports ask
  // here, so this is the one place that decides what the page may load. The caller closes the
  // descriptor.
  std::expected<int, AssetRefusal> open(const std::filesystem::path& path) const;

 private:
  // Whether the opened file `fd`, lying at `real`, is one the data root keeps for itself.
  bool withholds_opened(int fd, const std::filesystem::path& real) const;

  std::filesystem::path root_;
  std::vector<std::filesystem::path> withheld_;  // relative to the root
  std::vector<std::string> picture_names_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> picked_;
};

// The local path of an asset URL's path part ("/" followed by the percent-encoded absolute
// path, as the page's convertFileSrc writes it); nullopt when it is not one.
std::optional<std::filesystem::path> asset_path(std::string_view url_path);

}  // namespace brask::shell
