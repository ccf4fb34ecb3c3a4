/*
 * Table tests for the text-only path checks, plus one file system test of `is_within`. That test
 * uses a temporary folder holding a link that points out of the base. Each row pairs a case with
 * its expected answer, and a failing case is printed.
 */
#include "shared/paths.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brask::shared {
namespace {

TEST(Paths, PlainComponents) {
  struct Case {
    std::string_view name;
    bool plain;
  };
  // "..a" is plain, because only the exact names "." and ".." are refused.
  const Case cases[] = {
      {"My World", true}, {"a.b", true},
      {"..a", true},      {"", false},
      {".", false},       {"..", false},
      {"a/b", false},     {"/abs", false},
      {"a\\b", false},    {std::string_view("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_component(c.name), c.plain) << c.name;
}

TEST(Paths, SafeRelativePaths) {
  struct Case {
    std::string_view path;
    bool safe;
  };
  // "a/" fails because of its empty last part, and "a\\..\\b" fails because of the backslash.
  const Case cases[] = {
      {"com/example/lib/1.0/lib-1.0.jar", true},
      {"a", true},
      {"", false},
      {"/etc/passwd", false},
      {"../x", false},
      {"a/../../x", false},
      {"a//b", false},
      {"a/./b", false},
      {"a\\..\\b", false},
      {"a/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_relative_path(c.path), c.safe) << c.path;
  EXPECT_EQ(join_inside("/base", "a/b"), std::filesystem::path("/base/a/b"));
  EXPECT_FALSE(join_inside("/base", "../b"));
}

TEST(Paths, LinkTargetsStayInsideFromTheLinksFolder) {
  struct Case {
    std::string_view link;
    std::string_view target;
    bool safe;
  };
  // For the link "lib/server", the target "./../lib/./." starts at depth 1, drops to 0 at "..",
  // and rises back to 1 at "lib". For "a/b", the target "c/../../../x" goes 2, 1, 0, then -1 and
  // is refused.
  const Case cases[] = {
      {"legal/java.desktop/LICENSE", "../java.base/LICENSE", true},
      {"lib/server", "./../lib/./.", true},
      {"a", ".", true},
      {"a/b", "..", true},
      {"a", "..", false},
      {"a/b", "../..", false},
      {"a/b", "c/../../../x", false},
      {"a", "/usr/bin/java", false},
      {"a", "", false},
      {"a/b", "..\\..\\x", false},
      {"a", std::string_view("b\0", 2), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_safe_link_target(c.link, c.target), c.safe) << c.link << " -> " << c.target;
  }
}

TEST(Paths, WithinFollowsLinks) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "base/inner");
  std::filesystem::create_directories(dir / "outside");
  // The link inside the base points to a folder outside it.
  std::filesystem::create_directory_symlink(dir / "outside", dir / "base/link");
  EXPECT_TRUE(is_within(dir / "base", dir / "base/inner/new.txt"));
  EXPECT_TRUE(is_within(dir / "base", dir / "base"));
  // The file does not exist, but the link before it does, and it resolves to "outside".
  EXPECT_FALSE(is_within(dir / "base", dir / "base/link/file"));
  EXPECT_FALSE(is_within(dir / "base", dir / "base/../outside"));
  EXPECT_FALSE(is_within(dir / "base", dir / "base2"));
  // An empty base (a picked file the dialog could not name) holds nothing.
  EXPECT_FALSE(is_within("", dir / "base"));
  EXPECT_FALSE(is_within("", "/etc/passwd"));
}

}  // namespace
}  // namespace brask::shared
