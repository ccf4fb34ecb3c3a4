/*
 * Tests the language rules through game_language_options with a table of codes and release times,
 * then configure_game_language against a temporary data folder. The fixture derives the game
 * directories and the options path from one temporary folder. Cases store version files through
 * game_download_tasks or by hand, so the release time comes from disk. Each case removes the
 * options file first, because an existing file is never overwritten.
 */
#include "install/language.hpp"

#include <gtest/gtest.h>

#include "install/test_services.hpp"
#include "install/vanilla.hpp"
#include "support/log_capture.hpp"

namespace brask::install {
namespace {

namespace fs = std::filesystem;
namespace fake_game = brask::testing::fake_game;
using brask::testing::read_text;
using brask::testing::write_text;

TEST(GameLanguage, TheOptionFollowsTheReleaseDateAndTheLanguage) {
  struct Case {
    std::string language;
    std::optional<std::string> release_time;
    std::optional<std::string> text;
  } cases[] = {
      {"zh_cn", "2011-11-18T22:00:00+00:00", std::nullopt},
      {"zh_cn", "2011-11-18", std::nullopt},
      {"zh_cn", "2009-05-16T11:47:00+00:00", std::nullopt},
      {"zh_cn", "2011-11-19T00:00:00+00:00", "lang:zh_CN\nforceUnicodeFont:true\n"},
      {"zh_cn", "2016-06-08T12:00:00+00:00", "lang:zh_CN\nforceUnicodeFont:true\n"},
      {"pt_br", "2014-05-14T17:29:23+00:00", "lang:pt_BR\n"},
      {"zh_cn", "2016-06-09T00:00:00+00:00", "lang:zh_cn\nforceUnicodeFont:true\n"},
      {"ja_jp", "2023-06-12T13:25:51+00:00", "lang:ja_jp\nforceUnicodeFont:true\n"},
      {"ko_kr", "2023-06-12T13:25:51+00:00", "lang:ko_kr\nforceUnicodeFont:true\n"},
      {"zh_tw", "2014-05-14T17:29:23+00:00", "lang:zh_TW\nforceUnicodeFont:true\n"},
      {"de_de", "2023-06-12T13:25:51+00:00", "lang:de_de\n"},
      // Not one of the twelve codes, exactly: English.
      {"en-US", "2023-06-12T13:25:51+00:00", "lang:en_us\n"},
      {"ZH_CN", "2023-06-12T13:25:51+00:00", "lang:en_us\n"},
      {"", "2014-05-14T17:29:23+00:00", "lang:en_US\n"},
      // No usable release time: the current form.
      {"zh_cn", std::nullopt, "lang:zh_cn\nforceUnicodeFont:true\n"},
      {"fr_fr", "2011-11", "lang:fr_fr\n"},
      {"fr_fr", "2011-11-1\xC3\xA9", "lang:fr_fr\n"},
      {"fr_fr", "2011-11-18", std::nullopt},
  };
  // The rows cover both sides of each cutoff (11-18 gives none, 11-19 legacy, 06-08 legacy, 06-09
  // current). They also cover codes outside the table by exact match, and times too short or cut
  // inside a multi-byte character, which fall back to the current form.
  for (const auto& c : cases) {
    auto release = c.release_time ? std::optional<std::string_view>(*c.release_time) : std::nullopt;
    EXPECT_EQ(game_language_options(c.language, release), c.text)
        << c.language << " " << c.release_time.value_or("none");
  }
  // A set language passes through unchanged; the unset case reads the system and is not checked
  // here.
  EXPECT_EQ(launcher_language("ru_ru"), "ru_ru");
}

class GameLanguageFile : public testing::WithFakeServices {
 protected:
  std::expected<void, InstallError> configure(std::string_view language, std::string_view mc) {
    return configure_game_language(options_, language, dirs_, mc);
  }

  // Declared before dirs_ and options_, which are initialized from its path in declaration order.
  brask::testing::TempDir data_;
  GameDirs dirs_ = game_directories(data_.path());
  fs::path options_ = data_.path() / "options.txt";
};

TEST_F(GameLanguageFile, IsWrittenForTheStoredVersionsDate) {
  struct Case {
    std::string_view version;
    std::string text;
  } cases[] = {{fake_game::kOldRelease, "lang:zh_CN\nforceUnicodeFont:true\n"},
               {fake_game::kRelease, "lang:zh_cn\nforceUnicodeFont:true\n"},
               // Never installed: no release time known.
               {"1.0", "lang:zh_cn\nforceUnicodeFont:true\n"},
               {"../1.0", "lang:zh_cn\nforceUnicodeFont:true\n"}};
  for (const auto& c : cases) {
    // The uninstalled names have no stored version file, so their release time is unknown and the
    // current form is expected.
    if (c.version != "1.0" && c.version != "../1.0") {
      ASSERT_TRUE(game_download_tasks(c.version, dirs_));
    }
    fs::remove(options_);
    brask::testing::LogCapture log;
    ASSERT_TRUE(configure("zh_cn", c.version)) << c.version;
    EXPECT_EQ(read_text(options_), c.text) << c.version;
    // Same slicing as configure_game_language: the text after "lang:" up to the first newline.
    std::string key = c.text.substr(5, c.text.find('\n') - 5);
    EXPECT_EQ(log.count(log::Level::Info, "install::language", "Set the game language to " + key),
              1u);
  }
  // Besides the options, only what listing the game's files stores: versions and the asset index.
  for (const auto& entry : fs::directory_iterator(data_.path())) {
    // The data folder may hold only the options file and the two folders the listing step creates,
    // so configuring the language leaves no other file behind.
    EXPECT_TRUE(entry.path() == options_ || entry.path() == dirs_.versions ||
                entry.path() == dirs_.assets)
        << entry.path();
  }
}

TEST_F(GameLanguageFile, LeavesAnExistingFileAndSkipsVersionsWithoutTheOption) {
  // An empty file counts as present too: existence, not content, decides.
  for (std::string existing : {"", "lang:fr_fr\nfov:0.5\n"}) {
    write_text(options_, existing);
    brask::testing::LogCapture log;
    ASSERT_TRUE(configure("zh_cn", fake_game::kRelease));
    EXPECT_EQ(read_text(options_), existing);
    EXPECT_EQ(log.count(log::Level::Info, "install::language",
                        "options.txt already exists, keeping the in-game language"),
              1u);
  }
  // A link there, even one leading nowhere, is the player's too: nothing is written through it.
  fs::remove(options_);
  fs::create_symlink(data_.path() / "elsewhere.txt", options_);
  ASSERT_TRUE(configure("zh_cn", fake_game::kRelease));
  // A write through the link would have created its target.
  EXPECT_FALSE(fs::exists(data_.path() / "elsewhere.txt"));
  fs::remove(options_);

  // A hand-written version file dated before the first cutoff makes the option None, so no file is
  // created.
  fs::create_directories(dirs_.versions / "c0.0.11a");
  write_text(dirs_.versions / "c0.0.11a" / "c0.0.11a.json",
             R"({"id": "c0.0.11a", "releaseTime": "2009-05-17T22:00:00+00:00"})");
  brask::testing::LogCapture log;
  ASSERT_TRUE(configure("zh_cn", "c0.0.11a"));
  EXPECT_FALSE(fs::exists(options_));
  EXPECT_EQ(log.count(log::Level::Info, "install::language",
                      "Minecraft version has no language option, skipping"),
            1u);

  // No instance folder: the file cannot be made.
  options_ = data_.path() / "missing" / "options.txt";
  // The parent folder is absent, so create_if_absent fails and the error comes back as Io.
  auto failed = configure("zh_cn", fake_game::kRelease);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, InstallError::Kind::Io);
}

}  // namespace
}  // namespace brask::install
