// Loading, repairing, saving and resetting config.toml; the background image.
#include "config/settings_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "account/sample_accounts.hpp"
#include "config/config_toml.hpp"
#include "support/log_capture.hpp"
#include "support/picture_bytes.hpp"
#include "support/temp_dir.hpp"

namespace brask::config {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder as the data root, with config.toml directly inside it.
// The proxy flag and the log capture start unset for every test.
class SettingsFile : public ::testing::Test {
 protected:
  SettingsFile() {
    location.root = dir.path();
    location.config = dir / "config.toml";
  }

  // Lists the fixture folder's entries whose names start with the moved-aside prefix. A test that
  // points `location` at another folder has to scan that folder itself.
  std::vector<fs::path> kept_aside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().starts_with("config.toml.corrupt-")) out.push_back(e.path());
    }
    return out;
  }
  // The expected text of the defaults as written, read from the test data folder that the
  // BRASK_CONFIG_TESTDATA definition names.
  std::string golden() const {
    return testing::read_text(fs::path(BRASK_CONFIG_TESTDATA) / "default_config.toml");
  }
  // Only the permission bits, for example 0600 for owner read and write. The stat struct starts
  // zeroed, so a path stat cannot read reports 0.
  unsigned mode(const fs::path& path) const {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  testing::TempDir dir;
  folder::DataLocation location;
  shared::ProxyFlag proxy;
  testing::LogCapture log;
};

// With no file, the load writes exactly the golden text with owner-only permissions, logs the
// missing file once at info level and moves nothing aside. The flag reads true afterwards, the
// proxy setting of default_config.
TEST_F(SettingsFile, FirstLoadWritesTheDefaultsAndPublishesTheProxyChoice) {
  auto c = load_config_file(location, proxy);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, default_config());
  EXPECT_EQ(testing::read_text(location.config), golden());
  EXPECT_EQ(mode(location.config), 0600u);
  EXPECT_EQ(log.count(log::Level::Info, "config", "No config file, using default config"), 1u);
  EXPECT_EQ(proxy.get(), true);
  EXPECT_TRUE(kept_aside().empty());
}

// The file turns the proxy off, so the first load sets the flag to false. Saving the opposite
// value and loading again leaves it false, because only the first load publishes.
TEST_F(SettingsFile, TheProxyFlagIsSetOnceByTheFirstLoad) {
  testing::write_text(location.config, "[download]\nuse_system_proxy = false\n");
  auto first = load_config_file(location, proxy);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->download.use_system_proxy);
  EXPECT_EQ(log.count(log::Level::Info, "config", "Loaded config from file"), 1u);
  EXPECT_EQ(proxy.get(), false);

  Config changed = *first;
  changed.download.use_system_proxy = true;
  ASSERT_TRUE(save_config_file(location, changed));
  EXPECT_EQ(proxy.get(), false) << "saving does not touch the flag";
  auto second = load_config_file(location, proxy);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->download.use_system_proxy);
  EXPECT_EQ(proxy.get(), false) << "a later load never changes it";
}

// The first content is rejected as unreadable text and the rest as not being the settings in TOML.
// The logged message tells these two paths apart.
TEST_F(SettingsFile, ABrokenFileIsKeptAsideAndReplacedByTheDefaults) {
  struct Case {
    std::string content;
    std::string_view message;
  };
  const Case cases[] = {
      {"auto_update = true\n\xff\xfe", "Could not read config file, reset it"},
      {"auto_update = 3\n", "Config file is not a toml file, reset it"},
      {"[music]\nmain_volumn = 256\n", "Config file is not a toml file, reset it"},
      {"[launch]\ngc = \"g1\"\n", "Config file is not a toml file, reset it"},
      {"a = 1\na = 2\n", "Config file is not a toml file, reset it"},
      {"[launch.server]\nport = 1\n", "Config file is not a toml file, reset it"},
      {"not toml at all", "Config file is not a toml file, reset it"},
  };
  // Each case runs through both a load and a save, each time in a fresh folder, so exactly one
  // moved-aside copy can be counted.
  for (const auto& c : cases) {
    // A save meets such a file where a load on a disk that refused writes had to leave it.
    for (bool by_save : {false, true}) {
      SCOPED_TRACE(by_save ? "save" : "load");
      // `location` is pointed at this run's folder rather than the fixture's, which is why the
      // listing below is done by hand instead of with kept_aside.
      testing::TempDir case_dir;
      location.root = case_dir.path();
      location.config = case_dir / "config.toml";
      testing::write_text(location.config, c.content);
      shared::ProxyFlag flag;
      testing::LogCapture case_log;

      // A save over a broken file also moves it aside before writing the record. Since the record
      // here is the defaults, both paths end with the golden text.
      if (by_save) {
        ASSERT_TRUE(save_config_file(location, default_config())) << c.content;
      } else {
        auto loaded = load_config_file(location, flag);
        ASSERT_TRUE(loaded) << c.content;
        EXPECT_EQ(*loaded, default_config());
        EXPECT_EQ(case_log.count(log::Level::Error, "config", std::string(c.message)), 1u)
            << c.content;
        EXPECT_EQ(flag.get(), true);
      }
      EXPECT_EQ(testing::read_text(location.config), golden());

      std::vector<fs::path> kept;
      for (const auto& e : fs::directory_iterator(case_dir.path())) {
        if (e.path().filename().string().starts_with("config.toml.corrupt-"))
          kept.push_back(e.path());
      }
      // One copy per run, named only by its suffix, holding the bytes written above unchanged.
      ASSERT_EQ(kept.size(), 1u) << c.content;
      EXPECT_EQ(testing::read_text(kept[0]), c.content) << "the user's file is kept as it was";
    }
  }
}

// A directory at the settings path counts as unreadable. It is renamed aside with its contents
// intact, and a regular file with the defaults takes its place.
TEST_F(SettingsFile, AFolderInPlaceOfTheFileIsMovedAside) {
  fs::create_directories(location.config / "inside");
  auto loaded = load_config_file(location, proxy);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(log.count(log::Level::Error, "config", "Could not read config file, reset it"), 1u);
  ASSERT_EQ(kept_aside().size(), 1u);
  EXPECT_TRUE(fs::is_directory(kept_aside()[0] / "inside"));
  EXPECT_EQ(testing::read_text(location.config), golden());
}

// A valid file is rewritten from the record, so the comment and the unrecognised `theme` key
// disappear while auto_update survives. The new text equals config_to_toml of the same record and
// root.
TEST_F(SettingsFile, AGoodFileIsRewrittenWhole) {
  testing::write_text(location.config, "# mine\nauto_update = false\ntheme = \"dark\"\n");
  auto loaded = load_config_file(location, proxy);
  ASSERT_TRUE(loaded);
  Config expected = default_config();
  expected.auto_update = false;
  EXPECT_EQ(*loaded, expected);
  std::string text = testing::read_text(location.config);
  EXPECT_EQ(text, *config_to_toml(expected, location.root));
  EXPECT_EQ(text.find("theme"), std::string::npos);
  EXPECT_TRUE(kept_aside().empty());
}

// The loaded account carries the plain values, yet the rewritten file no longer contains them, and
// a key file with owner-only permissions appears. The second load must return the same account,
// showing that the sealed form round-trips.
TEST_F(SettingsFile, PlainTokensOfAHandWrittenFileAreSealedByTheLoad) {
  testing::write_text(location.config,
                      "[current_account]\ntype = \"Microsoft\"\n[current_account.data]\n"
                      "refresh_token = \"M.R3_refresh\"\n"
                      "minecraft_access_token = \"eyJhbGciOi.access\"\nexpires_at = 1700000000\n"
                      "[current_account.data.profile]\nprofile_name = \"Steve\"\n"
                      "uuid = \"069a79f444e94726a5befca90e38aaf5\"\nskins = []\ncapes = []\n");
  auto loaded = load_config_file(location, proxy);
  ASSERT_TRUE(loaded);
  auto& account = std::get<account::MicrosoftAccount>(*loaded->current_account);
  EXPECT_EQ(account.refresh_token, "M.R3_refresh");
  EXPECT_EQ(account.minecraft_access_token, "eyJhbGciOi.access");
  std::string text = testing::read_text(location.config);
  EXPECT_EQ(text.find("M.R3_refresh"), std::string::npos);
  EXPECT_EQ(text.find("eyJhbGciOi"), std::string::npos);
  EXPECT_EQ(mode(dir / "protect.key"), 0600u);

  auto again = load_config_file(location, proxy);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->current_account, loaded->current_account);
}

TEST_F(SettingsFile, AnAccountWhoseKeyIsLostIsKeptUntilAnotherIsChosen) {
  Config c = default_config();
  c.current_account = account::samples::yggdrasil();
  ASSERT_TRUE(save_config_file(location, c));
  // Takes the text from the account table header to the end of the file. If the header is absent,
  // find answers npos and substr throws.
  auto sealed_entry = [&] {
    auto text = testing::read_text(location.config);
    return text.substr(text.find("[current_account]"));
  };
  auto entry = sealed_entry();
  // The key's text is kept so the same bytes can be restored later.
  auto key = testing::read_text(dir / "protect.key");
  std::filesystem::remove(dir / "protect.key");

  // The key is gone: no account is selected, and neither the load's rewrite nor a save of
  // other settings drops the sealed entry.
  auto loaded = load_config_file(location, proxy);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->current_account);
  EXPECT_EQ(sealed_entry(), entry);
  Config changed = *loaded;
  changed.language = "de_de";
  ASSERT_TRUE(save_config_file(location, changed));
  EXPECT_EQ(sealed_entry(), entry);

  // The key comes back, and so does the account.
  testing::write_text(dir / "protect.key", key);
  auto back = load_config_file(location, proxy);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->current_account, c.current_account);
  // The language saved while the key was missing reads back too, so that save kept both the new
  // setting and the untouched sealed entry.
  EXPECT_EQ(back->language, "de_de");

  // Lost again, and another account is chosen: that one is stored.
  std::filesystem::remove(dir / "protect.key");
  changed.current_account = account::samples::offline();
  ASSERT_TRUE(save_config_file(location, changed));
  auto after = load_config_file(location, proxy);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->current_account, changed.current_account);
}

// The parent folder does not exist, so the reset cannot create the file and this load fails with
// Io. The message is the path followed by the operating system's text and code, and the flag is
// never published and still reads false.
TEST_F(SettingsFile, AResetThatCannotWriteAnswersIoAndSetsNoFlag) {
  location.config = dir / "missing-folder" / "config.toml";
  auto loaded = load_config_file(location, proxy);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, ConfigError::Kind::Io);
  const std::string message = location.config.string() + ": No such file or directory (os error 2)";
  EXPECT_EQ(loaded.error().message, message);
  // The serialised error holds just the kind and the message.
  EXPECT_EQ(serialize_config_error(loaded.error()).dump(),
            Json({{"kind", "Io"}, {"message", message}}).dump());
  EXPECT_FALSE(proxy.get());
}

// A full or read-only data folder must not lock the player out: a load whose rewrite fails still
// answers, with a warning: an intact file its settings, a missing or broken one the defaults,
// which cannot be kept (the broken file is still kept aside); a save then fails naming the file.
// The file size limit stands in for a full disk: each case runs in a child process of its own
// under it.
TEST_F(SettingsFile, ALoadAnswersWhenTheRewriteFailsAndASaveFails) {
  // Two settings differ from the defaults, so an intact file's answer can be told apart from the
  // defaults.
  Config mine = default_config();
  mine.language = "de_de";
  mine.auto_update = false;
  auto intact = config_to_toml(mine, location.root);
  ASSERT_TRUE(intact);
  // The exact text every failing write must report: the settings path followed by the operating
  // system's reason and code.
  const std::string failure = location.config.string() + ": File too large (os error 27)";
  struct Case {
    std::optional<std::string> content;  // nullopt: no file
    Config answer;
    std::string warning;
    bool kept_aside;
  } cases[] = {
      {*intact, mine, "Could not rewrite the settings file: " + failure, false},
      {"not [toml", default_config(),
       "Using the default settings, which cannot be kept: " + failure, true},
      {std::nullopt, default_config(),
       "Using the default settings, which cannot be kept: " + failure, false},
  };
  // The fast style forks the child without rerunning the test binary, so the lambda sees this
  // loop's case, the fixture's log capture and the files already written.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.value_or("(no file)"));
    // The fixture folder is shared by all cases. Leftovers from the previous case are cleared, and
    // this case's file is written, before the child sets its limit.
    for (const auto& kept : kept_aside()) fs::remove(kept);
    fs::remove(location.config);
    if (c.content) testing::write_text(location.config, *c.content);
    // The calls in a child process of its own, under the limit; its exit code names the first
    // step that went wrong.
    auto load_and_save_under_the_limit = [&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // The soft and hard limits are both 16 bytes, so writing the full settings text fails while
      // files written earlier stay readable.
      rlimit small{16, 16};
      ::setrlimit(RLIMIT_FSIZE, &small);
      shared::ProxyFlag flag;
      auto loaded = load_config_file(location, flag);
      // The exit codes stand for these failures: 1 is a wrong answer, 2 a missing or repeated
      // warning, 3 a wrong published flag, and 4 a save that did not fail with the expected Io
      // text.
      if (!loaded || *loaded != c.answer) std::_Exit(1);
      if (log.count(log::Level::Warn, "config", c.warning) != 1) std::_Exit(2);
      if (flag.get() != c.answer.download.use_system_proxy) std::_Exit(3);
      auto saved = save_config_file(location, *loaded);
      if (saved || saved.error().kind != ConfigError::Kind::Io ||
          saved.error().message != failure) {
        std::_Exit(4);
      }
      std::_Exit(0);
    };
    // The child must exit with 0, and the empty pattern accepts any stderr output.
    EXPECT_EXIT(load_and_save_under_the_limit(), ::testing::ExitedWithCode(0), "");
    // An intact file is untouched because its rewrite failed. A broken file has left the settings
    // path, so only its moved-aside copy is checked.
    if (c.content && !c.kept_aside) {
      EXPECT_EQ(testing::read_text(location.config), *c.content);
    }
    auto kept = kept_aside();
    ASSERT_EQ(kept.size(), c.kept_aside ? 1u : 0u);
    if (c.kept_aside) {
      EXPECT_EQ(testing::read_text(kept[0]), *c.content);
    }
  }
}

// A save logs once at debug level and writes owner-only permissions, and the sample account's
// access token text does not appear in the file. Loading it answers an equal record.
TEST_F(SettingsFile, SaveWritesTheRecordAndLogs) {
  Config c = default_config();
  c.current_account = account::samples::yggdrasil();
  c.language = "ja_jp";
  ASSERT_TRUE(save_config_file(location, c));
  EXPECT_EQ(log.count(log::Level::Debug, "config", "Saved config to file"), 1u);
  EXPECT_EQ(mode(location.config), 0600u);
  EXPECT_EQ(testing::read_text(location.config).find("ygg-access"), std::string::npos);
  auto loaded = load_config_file(location, proxy);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, c);
}

// The image is always stored under the fixed name in the data root, and removing it when none
// exists succeeds.
TEST_F(SettingsFile, BackgroundImage) {
  auto image = dir / "background_image";
  EXPECT_TRUE(remove_background_image(location)) << "nothing to remove";

  const std::string first = testing::png_bytes(16, 9, "first image");
  testing::write_text(dir / "picked.png", first);
  EXPECT_EQ(set_background_image(location, dir / "picked.png"), "background_image");
  EXPECT_EQ(testing::read_text(image), first);

  // A failed copy leaves the image in place.
  auto missing = set_background_image(location, dir / "gone.png");
  ASSERT_FALSE(missing);
  // For a missing source the message carries only the operating system's text, not the path.
  EXPECT_EQ(serialize_config_error(missing.error()).dump(),
            R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j");
  fs::create_directories(dir / "a-folder");
  auto folder = set_background_image(location, dir / "a-folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, ConfigError::Kind::Io);
  // A named pipe is not a regular file and is refused like the folder.
  ASSERT_EQ(::mkfifo((dir / "a-pipe").c_str(), 0600), 0);
  EXPECT_FALSE(set_background_image(location, dir / "a-pipe"));
  // What is not a picture, whatever its name, is not copied.
  testing::write_text(dir / "script.jpg", "#!/bin/sh\nexit 0\n");
  auto script = set_background_image(location, dir / "script.jpg");
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error().message,
            "the background image must be a PNG, JPEG, GIF or WebP "
            "picture: " +
                (dir / "script.jpg").string());
  // After every refused attempt the first picture is still in place.
  EXPECT_EQ(testing::read_text(image), first);

  // The explicit length of 16 takes exactly the four escaped bytes and the twelve letters after
  // them, and these leading bytes pass the picture check.
  const std::string second("\xff\xd8\xff\xe0second image", 16);
  testing::write_text(dir / "second.jpg", second);
  ASSERT_TRUE(set_background_image(location, dir / "second.jpg"));
  EXPECT_EQ(testing::read_text(image), second);
  // No temporary copy is left in the folder once the replacement is complete.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }

  ASSERT_TRUE(remove_background_image(location));
  EXPECT_FALSE(fs::exists(image));
}

}  // namespace
}  // namespace brask::config
