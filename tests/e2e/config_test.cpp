// The settings commands through --headless: the file they leave behind and what they answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher_run.hpp"
#include "support/picture_bytes.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
using testing::call_line;
using testing::run_launcher;

constexpr std::string_view kLoad = "plugin:config|cmd_load_config_file";
constexpr std::string_view kSave = "plugin:config|cmd_save_config";

// The golden text is compared byte for byte, so any change to a default value or to field order
// needs this file updated too.
std::string golden_default() {
  return testing::read_text(fs::path(BRASK_CONFIG_TESTDATA) / "default_config.toml");
}

// Three runs on one HOME. The first writes the defaults, the second saves and loads, and the third
// is a fresh process that must read the saved file.
TEST(ConfigCommands, FreshHomeWritesTheDefaultsAndASaveIsWhatTheNextLoadReturns) {
  testing::TempDir dir;
  auto config_file = dir / "home" / ".brask" / "config.toml";
  auto first =
      run_launcher(dir, call_line(1, kLoad) + call_line(2, "plugin:config|cmd_get_default_config"));
  ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
  Json defaults = first.value(1);
  EXPECT_EQ(defaults, first.value(2));
  EXPECT_EQ(defaults["update_channel"], "stable");
  EXPECT_EQ(defaults["current_account"], nullptr);
  // A fresh HOME has no config file; the load creates one holding exactly the defaults and logs
  // that it used them.
  EXPECT_EQ(testing::read_text(config_file), golden_default());
  EXPECT_EQ(first.log_count("[config][INFO] No config file, using default config"), 1u);

  Json changed = defaults;
  changed["language"] = "fr_fr";
  changed["music"]["main_volumn"] = 42;
  changed["download"]["max_download_speed"] = 18446744073709551615u;
  changed["launch"]["server"] = Json::parse(R"({"ip":"127.0.0.1","port":null})");
  // Both tokens contain "secret", so the search for that word in the stored file shows neither is
  // written in plain text.
  changed["current_account"] = Json::parse(
      R"({"type":"Microsoft","data":{"refresh_token":"M.R3_secret-refresh",)"
      R"("minecraft_access_token":"eyJ.secret-access","expires_at":1700000000,)"
      R"("profile":{"profile_name":"Steve","uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5",)"
      R"("skins":[],"capes":[]}}})");
  auto second = run_launcher(dir, call_line(1, kSave, {{"config", changed}}) + call_line(2, kLoad));
  ASSERT_EQ(second.result.exit_code, 0) << second.result.err;
  // A save answers null, and the load that follows returns the saved value whole.
  EXPECT_EQ(second.value(1), nullptr);
  EXPECT_EQ(second.value(2), changed);

  std::string stored = testing::read_text(config_file);
  EXPECT_EQ(stored.find("secret"), std::string::npos) << "no plain token on disk";
  EXPECT_NE(stored.find("max_download_speed = 18446744073709551615\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(config_file.c_str(), &st), 0);
  // Only the owner may read or write the file, since it holds account data.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The third run has only the file to go on, and the log line shows it was read rather than
  // defaulted.
  auto third = run_launcher(dir, call_line(1, kLoad));
  EXPECT_EQ(third.value(1), changed);
  EXPECT_EQ(third.log_count("[config][INFO] Loaded config from file"), 1u);
}

// Every invalid save is refused while its arguments are parsed. The file stays the golden default
// and no save is logged.
TEST(ConfigCommands, AnInvalidSaveIsRefusedAndLeavesTheFileAlone) {
  testing::TempDir dir;
  auto run = run_launcher(
      dir,
      call_line(1, kLoad) + call_line(2, kSave, {{"config", {{"music", {{"main_volumn", 256}}}}}}) +
          call_line(3, kSave) + call_line(4, kSave, {{"config", {{"update_channel", "Beta"}}}}));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.error(2),
            "invalid args `config` for command `cmd_save_config`: invalid value: integer `256`, "
            "expected u8");
  EXPECT_EQ(run.error(3),
            "invalid args `config` for command `cmd_save_config`: command cmd_save_config "
            "missing required key config");
  EXPECT_EQ(run.error(4),
            "invalid args `config` for command `cmd_save_config`: unknown variant `Beta`, "
            "expected one of `Weekly`, `nightly`, `Release`, `stable`, `Snapshot`, `beta`");
  EXPECT_EQ(testing::read_text(dir / "home" / ".brask" / "config.toml"), golden_default());
  EXPECT_EQ(run.log_count("Saved config to file"), 0u);
}

// Here auto_update holds an integer where a boolean belongs. The load copies the file aside as
// config.toml.corrupt-<suffix> and writes the defaults in its place.
TEST(ConfigCommands, ABrokenFileIsKeptAsideAndReset) {
  testing::TempDir dir;
  auto root = dir / "home" / ".brask";
  fs::create_directories(root);
  testing::write_text(root / "config.toml", "auto_update = 3\n");
  auto run = run_launcher(dir, call_line(1, kLoad));
  // The load answers the default value true, not the 3 from the broken file.
  EXPECT_EQ(run.value(1)["auto_update"], true);
  EXPECT_EQ(run.log_count("[config][ERROR] Config file is not a toml file, reset it"), 1u);
  EXPECT_EQ(testing::read_text(root / "config.toml"), golden_default());
  size_t kept = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    if (e.path().filename().string().starts_with("config.toml.corrupt-")) {
      ++kept;
      EXPECT_EQ(testing::read_text(e.path()), "auto_update = 3\n");
    }
  }
  // Exactly one copy is kept aside, holding the original bytes.
  EXPECT_EQ(kept, 1u);
}

TEST(ConfigCommands, SystemLanguageAndBackgroundImage) {
  testing::TempDir dir;
  const std::string picture = testing::png_bytes(16, 9, "png bytes");
  testing::write_text(dir / "picture.png", picture);
  // The picture is group-readable, so the 0600 copy shows that the source's permissions are not
  // carried over.
  fs::permissions(dir / "picture.png", static_cast<fs::perms>(0640));
  const std::string set = "plugin:config|cmd_set_background_image";
  const std::string remove = "plugin:config|cmd_remove_background_image";
  // The image commands run as tasks; calls whose effects depend on each other go in separate runs.
  auto run = run_launcher(dir,
                          call_line(1, "plugin:config|cmd_get_system_language") +
                              call_line(2, set, {{"path", (dir / "picture.png").string()}}),
                          {{"LANGUAGE", "pt_PT:en"}});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  // LANGUAGE lists pt_PT first, and the answer is pt_br.
  EXPECT_EQ(run.value(1), "pt_br");
  // The set command answers with the file's name inside the data folder.
  EXPECT_EQ(run.value(2), "background_image");
  auto image = dir / "home" / ".brask" / "background_image";
  EXPECT_EQ(testing::read_text(image), picture);
  // The copy is the user's alone, whatever the picture allowed.
  EXPECT_EQ(fs::status(image).permissions() & fs::perms::all, static_cast<fs::perms>(0600));

  // A path with a NUL would otherwise be cut to the file before it.
  run = run_launcher(
      dir,
      call_line(1, set, {{"path", (dir / "picture.png").string() + std::string("\0.txt", 5)}}));
  EXPECT_EQ(run.error(1),
            "invalid args `path` for command `cmd_set_background_image`: the path contains a "
            "NUL character");

  // A missing file is an Io error; the picture already in place is kept.
  run = run_launcher(dir, call_line(1, set, {{"path", (dir / "gone.png").string()}}));
  EXPECT_EQ(run.error(1).dump(),
            R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j");
  EXPECT_EQ(testing::read_text(image), picture);

  // Only a picture is copied into the data folder, where the page could read it back: a file of
  // another kind, whatever its name, is refused and the older picture stays.
  const std::string other_pictures[] = {std::string("\xff\xd8\xff\xe0 jpeg", 9), "GIF89a gif",
                                        std::string("RIFF\x04\0\0\0WEBPVP8 webp", 20)};
  // secret.png has a picture's name but text content. short.png holds only four bytes, too few for
  // any signature to match.
  testing::write_text(dir / "secret.png", "root:x:0:0:root:/root:/bin/bash\n");
  testing::write_text(dir / "short.png", "GIF8");
  for (const char* name : {"secret.png", "short.png"}) {
    run = run_launcher(dir, call_line(1, set, {{"path", (dir / name).string()}}));
    EXPECT_EQ(run.error(1),
              Json({{"kind", "Io"},
                    {"message", "the background image must be a PNG, JPEG, GIF or WebP picture: " +
                                    (dir / name).string()}}));
    EXPECT_EQ(testing::read_text(image), picture) << name;
  }
  for (const auto& bytes : other_pictures) {
    testing::write_text(dir / "other", bytes);
    run = run_launcher(dir, call_line(1, set, {{"path", (dir / "other").string()}}));
    EXPECT_EQ(run.value(1), "background_image");
    EXPECT_EQ(testing::read_text(image), bytes);
  }
  // No name containing ".tmp-" may remain beside the picture after these writes.
  for (const auto& e : fs::directory_iterator(image.parent_path())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }

  run = run_launcher(dir, call_line(1, remove));
  EXPECT_EQ(run.value(1), nullptr);
  EXPECT_FALSE(fs::exists(image));
  // Removing when no picture exists still answers null. An integer path is refused at argument
  // parsing.
  run = run_launcher(dir, call_line(1, remove) + call_line(2, set, {{"path", 5}}));
  EXPECT_EQ(run.value(1), nullptr);
  EXPECT_EQ(run.error(2),
            "invalid args `path` for command `cmd_set_background_image`: invalid type: integer "
            "`5`, expected a string");
}

}  // namespace
}  // namespace brask
