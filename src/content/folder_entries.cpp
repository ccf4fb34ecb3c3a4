#include "content/folder_entries.hpp"

#include <system_error>

namespace brask::content {

std::expected<std::vector<std::filesystem::directory_entry>, ContentError> folder_entries(
    const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return std::unexpected(ContentError::io(ec));
  std::vector<std::filesystem::directory_entry> entries;
  for (; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  return entries;
}

}  // namespace brask::content
