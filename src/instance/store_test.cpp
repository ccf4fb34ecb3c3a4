// The instance commands through the plugin: what they answer, write, delete and log.
#include "instance/store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "folder/data_location.hpp"
#include "instance/plugin.hpp"
#include "instance/records.hpp"
#include "support/log_capture.hpp"
#include "support/picture_bytes.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"

namespace brask::instance {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Every command the plugin is granted in SetUp; each becomes a capability key of the form
// plugin:instance|<command>, so a command missing here is not among the granted keys.
const std::vector<std::string> kCommands = {"cmd_create_instance",     "cmd_list_instances",
                                            "cmd_get_instance_by_id",  "cmd_update_instance",
                                            "cmd_delete_instance",     "cmd_add_background_file",
                                            "cmd_get_background_path", "cmd_remove_background",
                                            "cmd_remove_install_lock", "cmd_calculate_playtime"};

// Smallest config the commands accept: a name and runtime.minecraft, the version defaulting to
// 1.20.1. A config with the name alone is refused as an argument error (see
// MissingFoldersAndUnreadableFiles).
Json config_json(const std::string& name, const std::string& version = "1.20.1") {
  return {{"name", name}, {"runtime", {{"minecraft", version}}}};
}

// Each test gets its own temporary folder as the data root, with instances under dir_/instances.
// SetUp does not create that folder, so a test that needs it before the first creation makes it
// itself.
class InstanceCommands : public ::testing::Test {
 protected:
  // The plugin is registered and its command keys granted before build, and the DataLocation is
  // handed to the app afterwards. Every command here resolves ids against that location's
  // instances path.
  void SetUp() override {
    app_.register_plugin(make_instance_plugin());
    std::set<std::string> keys;
    for (const auto& c : kCommands) keys.insert("plugin:instance|" + c);
    app_.set_capabilities(keys);
    app_.build();
    auto location = std::make_shared<folder::DataLocation>();
    location->root = dir_.path();
    location->instances = dir_ / "instances";
    app_.manage(location);
  }

  // Where the store puts instance `id`, built directly so tests can check the disk without going
  // through the commands.
  fs::path folder(const std::string& id) const { return dir_ / "instances" / id; }

  // Declaration order matters: members are initialised top to bottom, so app_ exists before
  // harness_ binds to it, and harness_ exists before calls_ wraps it.
  testing::TempDir dir_;
  shell::App app_;
  testing::CommandHarness harness_{app_};
  testing::PluginCalls calls_{harness_, "instance"};
  testing::LogCapture log_;
};

TEST_F(InstanceCommands, CreateGetUpdateAndDelete) {
  Json id = calls_.value("cmd_create_instance", {{"config", config_json("Alpha")}});
  ASSERT_TRUE(id.is_string());
  std::string text = id.get<std::string>();
  // No id was given, so the id is a fresh UUID: 36 characters, and parsing it back and printing it
  // must give the same text.
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(text, shared::parse_uuid(text)->to_string()) << "hyphenated lower case";
  // The file also carries fields the config did not set (use_as_launcher_background and
  // launch_config.enable_instance_specific_settings, both false), so its exact text is checked.
  EXPECT_EQ(read_text(folder(text) / "instance.toml"),
            "name = \"Alpha\"\nuse_as_launcher_background = false\n\n[runtime]\nminecraft = "
            "\"1.20.1\"\n\n[launch_config]\nenable_instance_specific_settings = false\n");

  Json got = calls_.value("cmd_get_instance_by_id", {{"id", text}});
  EXPECT_EQ(got["id"], text);
  EXPECT_EQ(got["config"]["name"], "Alpha");
  // Nothing beyond instance.toml exists yet: no install marker, no launch and no background.
  EXPECT_EQ(got["installed"], false);
  EXPECT_EQ(got["last_played"], nullptr);
  EXPECT_EQ(got["has_background"], false);

  // Creating again with an existing id answers the same id, but the rest of the folder, here a
  // world save, stays in place.
  write_text(folder(text) / "saves" / "world" / "level.dat", "kept");
  EXPECT_EQ(calls_.value("cmd_create_instance", {{"config", config_json("Again")}, {"id", text}}),
            text);
  EXPECT_EQ(read_text(folder(text) / "saves" / "world" / "level.dat"), "kept");
  EXPECT_EQ(
      calls_.value("cmd_update_instance", {{"config", config_json("Beta", "1.21")}, {"id", text}}),
      nullptr);
  EXPECT_EQ(
      calls_.value("cmd_get_instance_by_id", {{"id", text}})["config"]["runtime"]["minecraft"],
      "1.21");

  // After deletion the get answers null, and a second delete fails with an Io error because the
  // folder is gone.
  EXPECT_EQ(calls_.value("cmd_delete_instance", {{"id", text}}), nullptr);
  EXPECT_FALSE(fs::exists(folder(text)));
  EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", text}}), nullptr);
  EXPECT_EQ(calls_.error("cmd_delete_instance", {{"id", text}})["kind"], "Io");

  // Each command logs once at Info under the instance target: creation and update by the config's
  // name, deletion by the id.
  EXPECT_EQ(log_.count(log::Level::Info, "instance", "Created instance: Alpha"), 1u);
  EXPECT_EQ(log_.count(log::Level::Info, "instance", "Created instance: Again"), 1u);
  EXPECT_EQ(log_.count(log::Level::Info, "instance", "Updated instance: Beta"), 1u);
  EXPECT_EQ(log_.count(log::Level::Info, "instance", "Deleted " + text), 1u);
}

TEST_F(InstanceCommands, MissingFoldersAndUnreadableFiles) {
  // Unlike creation, an update needs the folder to exist: the failure names instance.toml with the
  // OS error text, and the folder is not made.
  EXPECT_EQ(calls_.error("cmd_update_instance", {{"config", config_json("X")}, {"id", "ghost"}}),
            (Json{{"kind", "Io"},
                  {"message", (folder("ghost") / "instance.toml").string() +
                                  ": No such file or directory (os error 2)"}}));
  EXPECT_FALSE(fs::exists(folder("ghost")));
  // get_instance_by_id answers null, not an error, for a missing folder, a file that does not
  // parse and a file that is not valid UTF-8.
  EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", "ghost"}}), nullptr);
  write_text(folder("broken") / "instance.toml", "name = ");
  EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", "broken"}}), nullptr);
  write_text(folder("latin1") / "instance.toml", "name = \"\xe9\"\n[runtime]\nminecraft = \"1\"\n");
  EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", "latin1"}}), nullptr);
  // A bad config is the shell's argument error; nothing is written.
  auto bad = calls_.call("cmd_create_instance", {{"config", {{"name", "X"}}}, {"id", "made"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().get<std::string>().starts_with(
      "invalid args `config` for command `cmd_create_instance`"))
      << bad.error();
  // The argument check fails before any folder is made, so no folder named made appears.
  EXPECT_FALSE(fs::exists(folder("made")));
}

TEST_F(InstanceCommands, InstallMarkerAndBackground) {
  calls_.value("cmd_create_instance", {{"config", config_json("A")}, {"id", "a"}});
  // Deleting a marker that is not there succeeds, so the call can be repeated.
  EXPECT_EQ(calls_.value("cmd_remove_install_lock", {{"id", "a"}}), nullptr)
      << "a missing marker is fine";
  fs::create_directory(folder("a") / ".install.lock");  // any kind of entry counts
  EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", "a"}})["installed"], true);
  // The marker is removed as a file, so a directory in its place fails with the OS error, while it
  // still counts as installed.
  EXPECT_EQ(calls_.error("cmd_remove_install_lock", {{"id", "a"}}),
            (Json{{"kind", "Io"},
                  {"message",
                   (folder("a") / ".install.lock").string() + ": Is a directory (os error 21)"}}));
  fs::remove(folder("a") / ".install.lock");
  // With a plain file as the marker, removal works and the instance reads as not installed.
  write_text(folder("a") / ".install.lock", "ok");
  EXPECT_EQ(calls_.value("cmd_remove_install_lock", {{"id", "a"}}), nullptr);
  EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", "a"}})["installed"], false);

  // The background path is answered even though no background exists yet.
  EXPECT_EQ(calls_.value("cmd_get_background_path", {{"id", "a"}}),
            (folder("a") / "background").string());
  // Removing a background that is not there is an error, unlike removing a missing install marker.
  EXPECT_EQ(calls_.error("cmd_remove_background", {{"id", "a"}}),
            (Json{{"kind", "Io"},
                  {"message", (folder("a") / "background").string() +
                                  ": No such file or directory (os error 2)"}}));
  // Real PNG-shaped bytes from the test support, so the copy passes the content check.
  const std::string picture = testing::png_bytes(16, 9, "PNG bytes");
  write_text(dir_ / "picture.png", picture);
  EXPECT_EQ(calls_.value("cmd_add_background_file",
                         {{"path", (dir_ / "picture.png").string()}, {"id", "a"}}),
            nullptr);
  // The copy is byte for byte, and its permission bits are exactly 0600.
  EXPECT_EQ(read_text(folder("a") / "background"), picture);
  struct stat st {};
  ASSERT_EQ(::stat((folder("a") / "background").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // has_background follows the file: true after the copy, and false once the file is removed.
  EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", "a"}})["has_background"], true);
  EXPECT_EQ(calls_.value("cmd_remove_background", {{"id", "a"}}), nullptr);
  EXPECT_FALSE(fs::exists(folder("a") / "background"));

  // Only a regular file is copied; a pipe is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // The refusal message ends with the source path.
  EXPECT_EQ(calls_.error("cmd_add_background_file",
                         {{"path", (dir_ / "pipe").string()}, {"id", "a"}})["message"],
            "The background must be a regular file: " + (dir_ / "pipe").string());
  // A source that does not exist is an Io error.
  EXPECT_EQ(calls_.error("cmd_add_background_file",
                         {{"path", (dir_ / "none").string()}, {"id", "a"}})["kind"],
            "Io");
  // Nothing but a picture is copied where the page may read it back.
  write_text(dir_ / "protect.key", std::string(32, '\x07'));
  // The file exists and is regular but fails the picture check, so it is refused and no background
  // is written.
  EXPECT_EQ(calls_.error("cmd_add_background_file",
                         {{"path", (dir_ / "protect.key").string()}, {"id", "a"}})["message"],
            "The background must be a PNG, JPEG, GIF or WebP picture: " +
                (dir_ / "protect.key").string());
  EXPECT_FALSE(fs::exists(folder("a") / "background"));
  // A valid picture still fails when the id names no instance folder.
  EXPECT_EQ(calls_.error("cmd_add_background_file",
                         {{"path", (dir_ / "picture.png").string()}, {"id", "ghost"}})["kind"],
            "Io");
  // A directory named background does not count: has_background needs a file.
  fs::create_directory(folder("a") / "background");
  EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", "a"}})["has_background"], false);
}

TEST_F(InstanceCommands, IdsThatAreNoPlainFolderNameTouchNothing) {
  // A complete instance outside instances, reached only through the symlink link. Every file in it
  // is checked afterwards. Its log holds two timestamps one second apart, so a playtime reached
  // through the link would answer a number instead of the error.
  write_text(dir_ / "outside" / "instance.toml", "name = \"O\"\n[runtime]\nminecraft = \"1\"\n");
  write_text(dir_ / "outside" / "background", "keep");
  write_text(dir_ / "outside" / ".install.lock", "ok");
  write_text(dir_ / "outside" / "logs" / "latest.log", "[10:00:00]\n[10:00:01]\n");
  fs::create_directories(dir_ / "instances");
  fs::create_symlink(dir_ / "outside", folder("link"));
  write_text(dir_ / "picture.png", "PNG");
  // Ids that are no single plain folder name: the parent and current names, empty, one with a
  // separator, a path climbing out, a link to a folder outside, and a three-character name with an
  // embedded NUL.
  const std::vector<std::string> ids = {
      "..", ".", "", "a/b", "../outside", "link", std::string("a\0b", 3)};
  for (const auto& id : ids) {
    std::vector<std::pair<std::string, Json>> calls = {
        {"cmd_create_instance", {{"config", config_json("X")}, {"id", id}}},
        {"cmd_update_instance", {{"config", config_json("X")}, {"id", id}}},
        {"cmd_delete_instance", {{"id", id}}},
        {"cmd_add_background_file", {{"path", (dir_ / "picture.png").string()}, {"id", id}}},
        {"cmd_remove_background", {{"id", id}}},
        {"cmd_remove_install_lock", {{"id", id}}},
        {"cmd_calculate_playtime", {{"id", id}}},
        {"cmd_get_background_path", {{"id", id}}},
    };
    // Every command taking an id fails with the invalid-input Io error, and its message starts
    // with Invalid instance id.
    for (const auto& [command, args] : calls) {
      Json e = calls_.error(command, args);
      EXPECT_EQ(e["kind"], "Io") << command << " " << id;
      EXPECT_TRUE(e["message"].get<std::string>().starts_with("Invalid instance id"))
          << command << " " << id << ": " << e;
    }
    // get_instance_by_id answers null for these ids, as it does for missing ones.
    EXPECT_EQ(calls_.value("cmd_get_instance_by_id", {{"id", id}}), nullptr) << id;
  }
  EXPECT_EQ(read_text(dir_ / "outside" / "instance.toml"),
            "name = \"O\"\n[runtime]\nminecraft = \"1\"\n");
  EXPECT_EQ(read_text(dir_ / "outside" / "background"), "keep");
  EXPECT_TRUE(fs::exists(dir_ / "outside" / ".install.lock"));
  EXPECT_TRUE(fs::is_symlink(folder("link")));
  // Only the link remains in instances, so creation with a refused id made no folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "instances"), {}), 1);
}

TEST_F(InstanceCommands, DeleteRemovesLinksInsideWithoutFollowingThem) {
  calls_.value("cmd_create_instance", {{"config", config_json("A")}, {"id", "a"}});
  write_text(dir_ / "outside" / "keep.txt", "keep");
  // A directory link named saves and a file link, both pointing outside. Deletion removes the
  // links themselves, and the target file survives with its text.
  fs::create_directory_symlink(dir_ / "outside", folder("a") / "saves");
  fs::create_symlink(dir_ / "outside" / "keep.txt", folder("a") / "file-link");
  EXPECT_EQ(calls_.value("cmd_delete_instance", {{"id", "a"}}), nullptr);
  EXPECT_FALSE(fs::exists(folder("a")));
  EXPECT_EQ(read_text(dir_ / "outside" / "keep.txt"), "keep");
}

// A creation whose file cannot be written (a full disk: the file size limit stands in for it,
// in a child process of its own) removes the folder it made, lock file and all; a folder that
// was there before keeps what it held.
TEST_F(InstanceCommands, AFailedCreationLeavesNothingBehind) {
  // An instance holding a world, to show that a failed rewrite of an existing instance keeps both
  // its folder contents and its old instance.toml.
  calls_.value("cmd_create_instance", {{"config", config_json("Kept")}, {"id", "kept"}});
  write_text(folder("kept") / "saves" / "World" / "level.dat", "world");
  const std::string kept_text = read_text(folder("kept") / "instance.toml");
  // Every attempt uses the same config, parsed from the written file.
  auto config = read_instance_config(kept_text);
  ASSERT_TRUE(config);
  const std::string_view failure = "/instance.toml: File too large (os error 27)";
  // The attempts run in a child process with its own resource limit, so the limit never reaches
  // the test process.
  GTEST_FLAG_SET(death_test_style, "fast");
  auto create_under_the_limit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Writes past 16 bytes fail, and instance.toml is longer than that, as kept_text shows.
    // SIGXFSZ is ignored first, so the write fails with File too large instead of the signal
    // ending the child.
    rlimit small{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &small);
    // All three cases must fail with the size error: no id (a fresh UUID folder), a new id, and
    // the existing kept.
    bool all_failed = true;
    for (auto id : {std::optional<std::string>(), std::optional<std::string>("fresh"),
                    std::optional<std::string>("kept")}) {
      auto created = create_instance(dir_ / "instances", *config, id);
      all_failed = all_failed && !created && created.error().message.ends_with(failure);
    }
    // The exit code carries the verdict to the parent. std::_Exit ends the child at once, without
    // running destructors or exit handlers.
    std::_Exit(all_failed ? 0 : 1);
  };
  EXPECT_EXIT(create_under_the_limit(), ::testing::ExitedWithCode(0), "");
  // Back in the parent, only kept may remain, with its world and its old instance.toml unchanged.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_ / "instances")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"kept"});
  EXPECT_EQ(read_text(folder("kept") / "saves" / "World" / "level.dat"), "world");
  EXPECT_EQ(read_text(folder("kept") / "instance.toml"), kept_text);
}

TEST_F(InstanceCommands, PlayTimeOfAnInstance) {
  // Playtime of a missing instance is an Io error whose message is the OS text alone, with no
  // path.
  EXPECT_EQ(calls_.error("cmd_calculate_playtime", {{"id", "a"}}),
            Json::parse(R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j"));
  // A fresh instance has played 0 s.
  calls_.value("cmd_create_instance", {{"config", config_json("A")}, {"id", "a"}});
  EXPECT_EQ(calls_.value("cmd_calculate_playtime", {{"id", "a"}}), 0);
  // The lines are out of time order, and the answer is 900: the span from the first line's time to
  // the last's (10:00:00 to 10:15:00). The span from earliest to latest would be 1800.
  write_text(folder("a") / "logs" / "latest.log", "[10:00:00] a\n[10:30:00] b\n[10:15:00] c\n");
  EXPECT_EQ(calls_.value("cmd_calculate_playtime", {{"id", "a"}}), 900);
}

}  // namespace
}  // namespace brask::instance
