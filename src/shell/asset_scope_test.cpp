// What the page may load: pictures and sounds below the data root and below picked folders, the
// picked files themselves, and never what the launcher keeps for itself.
#include "shell/asset_scope.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/picture_bytes.hpp"
#include "support/temp_dir.hpp"

namespace brask::shell {
namespace {

namespace fs = std::filesystem;

TEST(AssetScope, OnlyWhatThePageShowsNeverTheLaunchersOwnFiles) {
  testing::TempDir dir;
  auto root = dir / "root";
  auto picked = dir / "picked";
  const std::string picture = testing::png_bytes(2, 2);
  struct Case {
    fs::path path;
    std::string bytes;
    bool opens;
  } cases[] = {
      {root / "instances/a/screenshots/shot.png", "any bytes", true},
      {root / "instances/a/background", "BM a bitmap", true},  // named so by the launcher
      {root / "instances/a/icon", picture, true},              // told by its first bytes
      {root / "music/Track.OGG", "OggS", true},
      {root / "pictures/dot.svg", "<svg/>", true},
      {root / "instances/a/notes.txt", "notes", false},
      {root / "instances/a/instance.toml", "name = 'a'", false},
      {root / "instances/a/logs/latest.log", "log", false},
      {root / "instances/a/noextension", "not a picture", false},
      {root / "protect.key", picture, false},
      {root / "accounts/microsoft.json", "[]", false},
      {root / "accounts/any.png", picture, false},
      {root / "accounts/background", picture, false},
      {root / "logs/x.ogg", "OggS", false},
      {root / "config.toml", picture, false},
      {root / "store.json.lock", picture, false},
      {root / "lock.png.lock", picture, false},
      {root / "background_image.tmp-0a1b2c3d", picture, false},
      {root / "stats.json.corrupt-1700000000", picture, false},
      {picked / "song.mp3", "ID3", true},
      {picked / "readme.txt", "text", false},
      {picked / "inner.png.lock", picture, false},
      {dir / "chosen.txt", "the user's own choice", true},
      {dir / "other.png", picture, false},
  };
  for (const auto& c : cases) testing::write_text(c.path, c.bytes);
  AssetScope scope(root,
                   {root / "protect.key", root / "accounts", root / "config.toml", root / "logs"},
                   {"background"});
  scope.allow_picked(picked);
  scope.allow_picked(dir / "chosen.txt");
  for (const auto& c : cases) {
    auto opened = scope.open(c.path);
    if (c.opens) {
      ASSERT_TRUE(opened) << c.path;
      ::close(*opened);
    } else {
      // Refused as a path outside, so the answer tells nothing of what lies there.
      ASSERT_FALSE(opened) << c.path;
      EXPECT_EQ(opened.error(), AssetRefusal::outside) << c.path;
    }
  }
  EXPECT_EQ(scope.open(root / "missing.png").error(), AssetRefusal::not_found);
}

}  // namespace
}  // namespace brask::shell
