#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace brask::shell {

// Which local files the page may load through the asset protocol: files below the data root
// and files the user picked in a dialog during this run. Letting the page read any file of the
// user would hand every page script the whole home folder.
enum class AssetRefusal {
  outside,    // not below the data root or anything picked
  not_found,  // missing, not a plain file, or reached through a link
};

class AssetScope {
 public:
  explicit AssetScope(std::filesystem::path root);

  // A file or folder the user chose in a dialog.
  void allow_picked(const std::filesystem::path& path);
  bool allows(const std::filesystem::path& path) const;

  // Opens `path` for reading when the scope allows it, in one go: from the folder it lies in
  // (the data root, or a picked folder or file's folder) without following a link below it, and
  // only a plain file. Checking a name first and opening it again later would let a file swapped
  // for a link in between hand out what lies elsewhere. The caller closes the descriptor.
  std::expected<int, AssetRefusal> open(const std::filesystem::path& path) const;

 private:
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> picked_;
};

// The local path of an asset URL's path part ("/" followed by the percent-encoded absolute
// path, as the page's convertFileSrc writes it); nullopt when it is not one.
std::optional<std::filesystem::path> asset_path(std::string_view url_path);

}  // namespace brask::shell
