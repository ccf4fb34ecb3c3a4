/*
 * Tests save_skin in two parts. The first part feeds padded, unpadded and prefix-free Base64, plus
 * malformed texts whose exact decoding errors are checked. The second part prepares a regular
 * file, a symlink and a folder with ".png" names, then checks that only skin-sized PNGs reach
 * absolute ".png" paths. Every refusal must leave the files on disk as they were.
 */
#include "account/skin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shared/base64.hpp"
#include "support/picture_bytes.hpp"
#include "support/temp_dir.hpp"

namespace brask::account {
namespace {

namespace fs = std::filesystem;
using Kind = AccountError::Kind;
using testing::png_bytes;

// A 64x64 PNG that save_skin accepts; the cases use it where only the path should decide the
// result.
const std::string kSkin = png_bytes(64, 64, "pixel");
// Must equal not_a_skin's text with kMaxSkinBytes at 256 * 1024 = 262144.
const std::string kNotASkin =
    "a skin is a PNG picture of 64x64 or 64x32 pixels (or a multiple of them up to 1024 pixels "
    "wide) and at most 262144 bytes";

std::string data_url(std::string_view bytes) {
  return "data:image/png;base64," + shared::base64_encode(bytes);
}

TEST(SaveSkin, DecodesPaddedAndUnpaddedPicturesAndWritesNothingForBadBase64) {
  testing::TempDir dir;
  std::string padded = data_url(kSkin);
  // If the encoding ended without '=', the padded and unpadded cases would test the same text.
  ASSERT_TRUE(padded.ends_with('='));
  std::string unpadded = padded.substr(0, padded.find('='));
  struct Case {
    std::string url;
    // A result starting with "!" marks a case that must fail.
    std::string result;  // the bytes written, or the decoding error after "!"
  } cases[] = {
      {padded, kSkin},
      {unpadded, kSkin},
      {unpadded.substr(unpadded.find(',') + 1), kSkin},  // no comma: the whole text
      {"data:image/png;base64,iVBO\nRw==", "!invalid length 9"},
      {"data:image/png;base64,iVBORw=", "!invalid length 7"},
      {"data:,b,Zm", "!invalid byte 0x2c at offset 1"},  // only the first comma counts
      {"data:image/png;base64,iVBORx==", "!non-zero trailing bits at offset 5"},
  };
  for (const auto& c : cases) {
    // The uppercase ending exercises the case-insensitive name check, and removing the file first
    // lets the exists check prove that a failing case wrote nothing.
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

// The page names the file and gives the bytes: only a skin's picture is written, only where a
// picture belongs.
TEST(SaveSkin, WritesOnlyASkinsPictureNeverThroughSomethingElse) {
  testing::TempDir dir;
  testing::write_text(dir / "notes.txt", "mine");
  testing::write_text(dir / "old.png", "old");
  // A link and a folder under ".png" names, so the name check passes and only the lstat check can
  // refuse them.
  fs::create_symlink(dir / "notes.txt", dir / "link.png");
  fs::create_directory(dir / "folder.png");

  // The file the user chose to replace in the save dialog.
  ASSERT_TRUE(save_skin(data_url(kSkin), dir / "old.png"));
  EXPECT_EQ(testing::read_text(dir / "old.png"), kSkin);
  // A half-height skin, a doubled square and the widest half-height shape (16 times) are all
  // accepted.
  for (auto [width, height] : {std::pair{64u, 32u}, {128u, 128u}, {1024u, 512u}}) {
    const std::string picture = png_bytes(width, height);
    const fs::path path = dir / fmt::format("{}x{}.png", width, height);
    ASSERT_TRUE(save_skin(data_url(picture), path)) << path;
    EXPECT_EQ(testing::read_text(path), picture);
  }

  // Each case is refused with an Io error, and the message shows which check caught it.
  struct Case {
    std::string bytes;
    fs::path path;
    std::string message;
  } cases[] = {
      {kSkin, dir / "notes.txt",
       "a skin is saved only as a file whose name ends in .png: " + (dir / "notes.txt").string()},
      {kSkin, "rel.png", "a skin is saved only to an absolute path: rel.png"},
      {kSkin, dir / "link.png", "not a regular file: " + (dir / "link.png").string()},
      {kSkin, dir / "folder.png", "not a regular file: " + (dir / "folder.png").string()},
      {kSkin, dir / "missing" / "skin.png",
       (dir / "missing" / "skin.png").string() + ": No such file or directory (os error 2)"},
      {"#!/bin/sh\ntouch /tmp/ran\n", dir / "script.png", kNotASkin},
      {"", dir / "empty.png", kNotASkin},
      {png_bytes(4096, 4096), dir / "large.png", kNotASkin},
      {png_bytes(96, 96), dir / "odd.png", kNotASkin},
      {png_bytes(64, 128), dir / "tall.png", kNotASkin},
      {png_bytes(64, 64, std::string(kMaxSkinBytes, '\0')), dir / "heavy.png", kNotASkin},
      {std::string(kMaxSkinBytes * 2, '\0'), dir / "zeros.png", kNotASkin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save_skin(data_url(c.bytes), c.path).error(),
              AccountError::with_text(Kind::Io, c.message))
        << c.path;
  }
  // None of the refusals changed or created anything: notes.txt is intact and the link is still a
  // link.
  EXPECT_EQ(testing::read_text(dir / "notes.txt"), "mine");
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  for (const char* name :
       {"script.png", "empty.png", "large.png", "odd.png", "tall.png", "heavy.png", "zeros.png"}) {
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
  // The relative path must not have been written relative to the working folder either.
  EXPECT_FALSE(fs::exists("rel.png"));
}

}  // namespace
}  // namespace brask::account
