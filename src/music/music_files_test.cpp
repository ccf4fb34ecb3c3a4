// The music list: which files are listed under which name, their order, and the folder's errors.
#include "music/music_files.hpp"

#include <gtest/gtest.h>

#include "folder/data_location.hpp"
#include "music/plugin.hpp"
#include "shared/json_write.hpp"
#include "support/command_harness.hpp"
#include "support/log_capture.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"

namespace brask::music {
namespace {

// Reduces a listing to its names, so the tests can compare order and naming without the paths.
std::vector<std::string> names(const std::vector<MusicFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.name);
  return out;
}

TEST(MusicFiles, AudioFilesOfTheFolderByTheirNames) {
  testing::TempDir dir;
  // Each rejection rule has a case here: "notes.txt" and "cover.jpg" have other extensions, ".mp3"
  // has its only dot first, "noext" has no dot, "bad\xff.mp3" has a stem that is not UTF-8, and
  // "odd.mp\xff" has an extension that is not.
  for (const char* name :
       {"Song.MP3", "mix.tar.ogg", "notes.txt", "cover.jpg", ".mp3", "noext", "Track.Opus", "b.AIF",
        "a.aiff", "voice.m4a", "bad\xff.mp3", "odd.mp\xff", "Ünïcode.FLAC"}) {
    testing::write_text(dir / name, "x");
  }
  // A folder named like a music file is not a regular file, so it is dropped; "inner" is never
  // entered, so "deep.mp3" stays out.
  std::filesystem::create_directory(dir / "album.flac");
  std::filesystem::create_directory(dir / "inner");
  testing::write_text(dir / "inner" / "deep.mp3", "x");
  // A link is followed to its target and listed under its own name; "dangling.mp3" points nowhere,
  // so its kind cannot be read and it is skipped.
  std::filesystem::create_symlink(dir / "Song.MP3", dir / "linked.wav");
  std::filesystem::create_symlink(dir / "gone.mp3", dir / "dangling.mp3");

  auto files = list_music_files(dir.path());
  ASSERT_TRUE(files);
  // The order is by lower-case name, so the capital "Song" falls between "mix.tar" and "Track";
  // "mix.tar.ogg" loses only its last extension.
  EXPECT_EQ(names(*files), (std::vector<std::string>{"a", "b", "linked", "mix.tar", "Song", "Track",
                                                     "voice", "Ünïcode"}));
  // Index 4 is "Song" in the order above, and its path keeps the extension's original case.
  EXPECT_EQ((*files)[4], (MusicFile{"Song", (dir / "Song.MP3").string()}));
  // The keys "name" and "path" come from the `Record<MusicFile>` specialisation.
  EXPECT_EQ(shared::to_json(*files)[0], (Json{{"name", "a"}, {"path", (dir / "a.aiff").string()}}));
}

TEST(MusicFiles, AnUnreadableEntryIsSkippedWithAWarningAndTheRestListed) {
  testing::TempDir dir;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) testing::write_text(dir / name, "x");
  // Each case feeds `collect_music_files` a scripted sequence of entries, so read failures land at
  // exact positions without needing a real folder.
  const auto eio = std::make_error_code(std::errc::io_error);
  struct Case {
    std::string label;
    std::vector<FolderEntry> entries;
    std::vector<std::string> listed;
    size_t warnings;
  } cases[] = {
      {"between",
       {dir / "a.mp3", std::unexpected(eio), dir / "b.mp3", dir / "c.mp3"},
       {"a", "b", "c"},
       1},
      {"first and last", {std::unexpected(eio), dir / "c.mp3", std::unexpected(eio)}, {"c"}, 2},
      // A folder that fails for ever is given up after a bounded number of tries.
      {"for ever",
       std::vector<FolderEntry>(1000, std::unexpected(eio)),
       {},
       kMaxUnreadableEntriesInRow},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    size_t next = 0;
    // Answers the entries in order and nullopt once they run out, as `NextFolderEntry` requires.
    auto files = collect_music_files([&]() -> std::optional<FolderEntry> {
      if (next == c.entries.size()) return std::nullopt;
      return c.entries[next++];
    });
    EXPECT_EQ(names(files), c.listed) << c.label;
    // One warning is logged per unreadable entry; in the "for ever" case the 1000 failures stop
    // after 64 warnings, with nothing listed.
    EXPECT_EQ(log.count(log::Level::Warn, "music",
                        "Could not read music directory entry: Input/output error (os error 5)"),
              c.warnings)
        << c.label;
  }
}

TEST(MusicFiles, NamesEqualInLowerCaseKeepTheirOrder) {
  auto sorted = [](std::vector<std::string> order) {
    std::vector<MusicFile> files;
    for (auto& name : order) files.push_back({name, "/music/" + name});
    sort_music_files(files);
    return names(files);
  };
  using Names = std::vector<std::string>;
  // "A" and "a" are equal in lower case, so they keep their input order; the next case reverses
  // them to show the sort is stable.
  EXPECT_EQ(sorted({"b", "A", "a"}), (Names{"A", "a", "b"}));
  EXPECT_EQ(sorted({"b", "a", "A"}), (Names{"a", "A", "b"}));
  // A name that begins another comes first.
  EXPECT_EQ(sorted({"abcd", "abc"}), (Names{"abc", "abcd"}));
  // Compared as lower-case UTF-8 bytes: "é" (C3 A9) after "z"; "É" is "é".
  EXPECT_EQ(sorted({"éclair", "Zebra", "Éa"}), (Names{"Zebra", "Éa", "éclair"}));
}

// Lower-casing is locale-independent and full Unicode: a final capital sigma becomes "ς", and "İ"
// becomes two code points, so the text grows.
TEST(MusicFiles, LowerCaseIsFullUnicode) {
  EXPECT_EQ(unicode_lower("MIX.Tar"), "mix.tar");
  EXPECT_EQ(unicode_lower("ÀÉÎ"), "àéî");
  EXPECT_EQ(unicode_lower("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(unicode_lower("İ"), "i\u0307");
}

// The command reads the folder from `DataLocation::music`: first it is missing, then empty, then
// it holds one file.
TEST(MusicFiles, TheCommandAnswersTheListOrAnIoRecord) {
  testing::TempDir dir;
  shell::App app;
  folder::DataLocation location;
  location.music = dir / "music";
  app.manage(std::make_shared<folder::DataLocation>(location));
  testing::register_granted(app, make_music_plugin());
  testing::CommandHarness harness(app);
  testing::PluginCalls music(harness, "music");

  // The missing folder makes `opendir` fail, and its system text becomes the message of the Io
  // record.
  EXPECT_EQ(music.error("cmd_list_music_files"),
            (Json{{"kind", "Io"}, {"message", "No such file or directory (os error 2)"}}));
  std::filesystem::create_directory(dir / "music");
  EXPECT_EQ(music.value("cmd_list_music_files"), Json::array());
  testing::write_text(dir / "music" / "Song.MP3", "x");
  EXPECT_EQ(music.value("cmd_list_music_files"),
            (Json{{{"name", "Song"}, {"path", (dir / "music" / "Song.MP3").string()}}}));
}

}  // namespace
}  // namespace brask::music
