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

// A link is followed and judged by the file it leads to: a player's music folder linked in is
// played, while no name given to a link opens what the data root keeps for itself.
TEST(AssetScope, LinksAreJudgedByWhatTheyLeadTo) {
  testing::TempDir dir;
  auto root = dir / "root";
  auto instance = root / "instances" / "a";
  const std::string picture = testing::png_bytes(2, 2);
  // The launcher's own files, pictures by their bytes where a check of the bytes alone would
  // let them through.
  for (const auto& [path, bytes] : std::initializer_list<std::pair<fs::path, std::string>>{
           {root / "protect.key", picture},
           {root / "config.toml", picture},
           {root / "config.toml.lock", picture},
           {root / "accounts" / "microsoft.json", "[]"},
           {root / "accounts" / "skin.png", picture},
           {root / "logs" / "brask-launcher.log", "log"},
           {instance / ".cache" / "brask-launch.sh", "#!/bin/sh\n"},
           {instance / "instance.toml", "name = 'a'"},
           {dir / "Music" / "track.ogg", "OggS track"},
           {dir / "shots" / "shot.png", picture},
           {dir / "tracks" / "single.mp3", "ID3 single"},
           {dir / "notes.txt", "notes"},
       }) {
    testing::write_text(path, bytes);
  }
  fs::create_directory_symlink(dir / "Music", root / "music");
  fs::create_directory_symlink(dir / "shots", instance / "screenshots");
  fs::create_directory_symlink(root / "accounts", instance / "people");
  fs::create_symlink(dir / "tracks" / "single.mp3", instance / "single.mp3");
  fs::create_symlink(instance / "single.mp3", instance / "again.mp3");
  fs::create_hard_link(root / "protect.key", instance / "copy.png");
  struct Case {
    fs::path link;  // made to lead to `target` unless empty
    fs::path target;
    fs::path asked;
    std::string served;  // empty: refused as outside
  } cases[] = {
      {{}, {}, root / "music" / "track.ogg", "OggS track"},
      {{}, {}, instance / "screenshots" / "shot.png", picture},
      {{}, {}, instance / "single.mp3", "ID3 single"},
      {{}, {}, instance / "again.mp3", "ID3 single"},
      {instance / "key.png", root / "protect.key", {}, ""},
      {instance / "relative.png", "../../protect.key", {}, ""},
      {root / "music" / "key.ogg", root / "protect.key", {}, ""},  // the link lies outside
      {instance / "settings.png", root / "config.toml", {}, ""},
      {instance / "lock.png", root / "config.toml.lock", {}, ""},
      {instance / "account.png", root / "accounts" / "microsoft.json", {}, ""},
      {instance / "skin.png", root / "accounts" / "skin.png", {}, ""},
      {instance / "log.ogg", root / "logs" / "brask-launcher.log", {}, ""},
      {instance / "script.png", instance / ".cache" / "brask-launch.sh", {}, ""},
      {instance / "store.png", instance / "instance.toml", {}, ""},
      {instance / "notes.png", dir / "notes.txt", {}, ""},
      {{}, {}, instance / "people" / "skin.png", ""},
      {{}, {}, instance / "copy.png", ""},
  };
  for (const auto& c : cases) {
    if (!c.link.empty()) fs::create_symlink(c.target, c.link);
  }
  AssetScope scope(root,
                   {root / "protect.key", root / "accounts", root / "config.toml", root / "logs"});
  for (const auto& c : cases) {
    auto asked = c.asked.empty() ? c.link : c.asked;
    auto fd = scope.open(asked);
    if (c.served.empty()) {
      ASSERT_FALSE(fd) << asked;
      EXPECT_EQ(fd.error(), AssetRefusal::outside) << asked;
      continue;
    }
    ASSERT_TRUE(fd) << asked;
    std::string got(4096, '\0');
    got.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(*fd, got.data(), got.size(), 0))));
    ::close(*fd);
    EXPECT_EQ(got, c.served) << asked;
  }
  // A link to a device is not opened at all.
  fs::create_symlink("/dev/zero", instance / "zero.png");
  EXPECT_EQ(scope.open(instance / "zero.png").error(), AssetRefusal::not_found);

  // A second name (a hard link) in the music or screenshots folder is judged by its bytes: a
  // picture or a sound is served, anything else is not, whatever the name says; nor is a second
  // name of a file below a withheld folder, whatever its bytes.
  struct SecondName {
    fs::path name;
    fs::path file;
    bool served;
  } second_names[] = {
      {root / "music" / "account.ogg", root / "accounts" / "microsoft.json", false},
      {instance / "screenshots" / "account.png", root / "accounts" / "microsoft.json", false},
      {instance / "screenshots" / "skin.png", root / "accounts" / "skin.png", false},
      {root / "music" / "log.ogg", root / "logs" / "brask-launcher.log", false},
      {root / "music" / "script.mp3", instance / ".cache" / "brask-launch.sh", false},
      {instance / "screenshots" / "instance.png", instance / "instance.toml", false},
      {root / "music" / "notes.flac", dir / "notes.txt", false},
      {instance / "screenshots" / "again.png", dir / "shots" / "shot.png", true},
      {root / "music" / "again.ogg", dir / "Music" / "track.ogg", true},
      {root / "music" / "single.mp3", dir / "tracks" / "single.mp3", true},
  };
  for (const auto& c : second_names) {
    fs::create_hard_link(c.file, c.name);
    auto fd = scope.open(c.name);
    if (!c.served) {
      ASSERT_FALSE(fd) << c.name;
      EXPECT_EQ(fd.error(), AssetRefusal::outside) << c.name;
      continue;
    }
    ASSERT_TRUE(fd) << c.name;
    ::close(*fd);
  }
}

}  // namespace
}  // namespace brask::shell
