#include "account/skin.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brask::account {
namespace {

namespace fs = std::filesystem;
using Kind = AccountError::Kind;

TEST(SaveSkin, DecodesPaddedAndUnpaddedPicturesAndWritesNothingForBadBase64) {
  testing::TempDir dir;
  struct Case {
    std::string url;
    std::string result;  // the bytes written, or the decoding error after "!"
  } cases[] = {
      {"data:image/png;base64,iVBORw==", "\x89PNG"},
      {"data:image/png;base64,iVBORw", "\x89PNG"},
      {"iVBORw0K", "\x89PNG\r\n"},  // no comma: the whole text
      {"data:image/png;base64,", ""},
      {"data:image/png;base64,iVBO\nRw==", "!invalid length 9"},
      {"data:image/png;base64,iVBORw=", "!invalid length 7"},
      {"data:,b,Zm", "!invalid byte 0x2c at offset 1"},  // only the first comma counts
      {"data:image/png;base64,iVBORx==", "!non-zero trailing bits at offset 5"},
  };
  for (const auto& c : cases) {
    auto path = dir / "skin.PNG";
    fs::remove(path);
    auto saved = save_skin(c.url, path);
    if (c.result.starts_with('!')) {
      ASSERT_FALSE(saved) << c.url;
      EXPECT_EQ(saved.error(), AccountError::with_text(Kind::Base64DecodeError, c.result.substr(1)))
          << saved.error().display();
      EXPECT_FALSE(fs::exists(path)) << c.url;
    } else {
      ASSERT_TRUE(saved) << c.url << ": " << saved.error().display();
      EXPECT_EQ(testing::read_text(path), c.result) << c.url;
    }
  }
}

TEST(SaveSkin, WritesOnlyAPictureFileNeverThroughSomethingElse) {
  testing::TempDir dir;
  testing::write_text(dir / "notes.txt", "mine");
  testing::write_text(dir / "old.png", "old");
  fs::create_symlink(dir / "notes.txt", dir / "link.png");
  fs::create_directory(dir / "folder.png");
  const std::string skin = "data:image/png;base64,iVBORw";

  ASSERT_TRUE(save_skin(skin, dir / "old.png"));
  EXPECT_EQ(testing::read_text(dir / "old.png"), "\x89PNG");

  struct Case {
    fs::path path;
    std::string message;
  } cases[] = {
      {dir / "notes.txt",
       "a skin is saved only as a file whose name ends in .png: " + (dir / "notes.txt").string()},
      {dir / "link.png", "not a regular file: " + (dir / "link.png").string()},
      {dir / "folder.png", "not a regular file: " + (dir / "folder.png").string()},
      {dir / "missing" / "skin.png", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save_skin(skin, c.path).error(), AccountError::with_text(Kind::Io, c.message))
        << c.path;
  }
  EXPECT_EQ(testing::read_text(dir / "notes.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace brask::account
