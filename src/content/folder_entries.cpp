#include "content/folder_entries.hpp"

#include <system_error>

namespace brask::content {

namespace {

// True when `folder` itself is absent (no entry of that name, not even a broken link) from a
// parent folder that is there.
bool absent_from_its_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found) {
    return false;
  }
  return std::filesystem::is_directory(folder.parent_path(), ec);
}

}  // namespace

std::expected<std::vector<std::filesystem::directory_entry>, ContentError> folder_entries(
    const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec == std::errc::no_such_file_or_directory && absent_from_its_folder(folder)) return {};
  if (ec) return std::unexpected(ContentError::io(ec));
  std::vector<std::filesystem::directory_entry> entries;
  for (; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  return entries;
}

}  // namespace brask::content
