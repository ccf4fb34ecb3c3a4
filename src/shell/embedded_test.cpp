#include "shell/embedded.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

namespace brask::shell {
namespace {

// Read-only data spanning several pages, as the program's stored fonts do.
constexpr std::size_t kStoredSize = 5 * 4096 + 123;
constexpr auto kStored = [] {
  std::array<char, kStoredSize> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}();

TEST(Embedded, ReleasedBytesReadTheSameAfterward) {
  // Unaligned on purpose: the pages shared with what lies around the file must be kept.
  const EmbeddedFile file{"/fonts/cut.woff2", std::string_view(kStored.data() + 7, 4 * 4096), false,
                          4 * 4096};
  const std::string before = embedded_content(file);
  release_embedded_bytes(file);
  EXPECT_EQ(embedded_content(file), before);
  EXPECT_EQ(std::string(kStored.data(), kStored.size()).substr(7, 4 * 4096), before);
  // A file smaller than a page has no page of its own to let go.
  release_embedded_bytes({"/small.txt", std::string_view(kStored.data(), 10), false, 10});
  EXPECT_EQ(kStored[0], 'a');
}

}  // namespace
}  // namespace brask::shell
