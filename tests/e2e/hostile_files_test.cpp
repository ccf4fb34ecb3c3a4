// Files of the data folder that are not what they should be: a pipe that no one writes, a link
// to an endless device. The launcher must answer and go on, never wait or read without end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "launcher_run.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
using testing::call_line;

enum class Hostile { Fifo, DevZero, DevUrandom };

void make_hostile(const fs::path& path, Hostile kind) {
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Hostile::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Hostile::DevZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Hostile::DevUrandom:
      fs::create_symlink("/dev/urandom", path);
      break;
  }
}

TEST(HostileFiles, StoresThatAreNotRegularFilesAreRefusedWithoutWaiting) {
  Json config;
  {
    testing::TempDir dir;
    auto run = testing::run_launcher(dir, call_line(1, "plugin:config|cmd_get_default_config"));
    ASSERT_TRUE(run.answer(1));
    config = (*run.answer(1))["value"];
  }
  // Saving a signed-in account seals its tokens under protect.key.
  config["current_account"] = Json::parse(
      R"({"type":"Microsoft","data":{"refresh_token":"M.R3_secret-refresh",)"
      R"("minecraft_access_token":"eyJ.secret-access","expires_at":1700000000,)"
      R"("profile":{"profile_name":"Steve","uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5",)"
      R"("skins":[],"capes":[]}}})");
  struct Case {
    std::string file;  // below ~/.brask
    Hostile kind;
    std::string extra;  // other files the case needs
  } cases[] = {
      {"config.toml", Hostile::Fifo, ""},
      {"config.toml", Hostile::DevZero, ""},
      {"protect.key", Hostile::Fifo, ""},
      {"protect.key", Hostile::DevUrandom, ""},
      {"endpoints.json", Hostile::Fifo, ""},
      {"endpoints.json", Hostile::DevZero, ""},
      {"ca.pem", Hostile::Fifo, R"({"ca_file": "ca.pem"})"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto root = dir / "home" / ".brask";
    make_hostile(root / c.file, c.kind);
    if (!c.extra.empty()) testing::write_text(root / "endpoints.json", c.extra);
    // A check for updates reads the endpoints and the authority file before it connects (to a
    // port where nothing listens).
    auto run = testing::run_launcher(
        dir,
        call_line(1, "plugin:config|cmd_load_config_file") +
            call_line(2, "plugin:config|cmd_save_config", {{"config", config}}) +
            call_line(3, "plugin:update|cmd_check_update", {{"channel", "stable"}}) +
            call_line(4, "plugin:platform|cmd_get_platform_info"),
        {{"BRASK_UPDATE_BASE_URL", "https://127.0.0.1:1"}});
    ASSERT_EQ(run.result.exit_code, 0) << c.file << run.result.err;
    for (int id : {1, 2, 3, 4}) EXPECT_TRUE(run.answer(id)) << c.file << " answer " << id;
    EXPECT_TRUE((*run.answer(4))["ok"].get<bool>()) << c.file;
    if (c.file == "config.toml") {
      EXPECT_TRUE((*run.answer(1))["ok"].get<bool>()) << "the defaults replace it";
      EXPECT_EQ(run.log_count("[config][ERROR] Could not read config file, reset it"), 1u);
    }
    if (c.file == "endpoints.json" || c.file == "ca.pem") {
      bool warned = false;
      for (const auto& line : run.logs) {
        warned |=
            line.find("[shared][WARN] Ignoring the endpoint overrides: ") != std::string::npos;
      }
      EXPECT_TRUE(warned) << c.file;
    }
  }
}

// A log file that is a link leads the log nowhere: the settings a link names are not written (so
// not set aside as damaged at the next start), a dangling link makes nothing, and the launcher
// logs to a file of its own.
TEST(HostileFiles, ALogFileThatIsALinkLeavesWhatItNamesAlone) {
  enum class Link { symbolic, hard, dangling };
  for (auto kind : {Link::symbolic, Link::hard, Link::dangling}) {
    SCOPED_TRACE(static_cast<int>(kind));
    testing::TempDir dir;
    auto root = dir / "home" / ".brask";
    const std::string input =
        call_line(1, "plugin:config|cmd_load_config_file") +
        call_line(2, "plugin:log|log", {{"level", 3}, {"message", "own file"}});
    // The settings as a first run writes them.
    ASSERT_EQ(testing::run_launcher(dir, input).result.exit_code, 0);
    auto settings = root / "config.toml";
    const std::string text = testing::read_text(settings);
    auto log = root / "logs" / "brask-launcher.log";
    fs::remove(log);
    switch (kind) {
      case Link::symbolic:
        fs::create_symlink(settings, log);
        break;
      case Link::hard:
        fs::create_hard_link(settings, log);
        break;
      case Link::dangling:
        fs::create_symlink(root / "made.toml", log);
        break;
    }

    auto run = testing::run_launcher(dir, input);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(testing::read_text(settings), text);
    EXPECT_EQ(run.log_count("[config][ERROR] Could not read config file, reset it"), 0u);
    EXPECT_FALSE(fs::exists(root / "made.toml"));
    ASSERT_EQ(fs::symlink_status(log).type(), fs::file_type::regular);
    EXPECT_EQ(fs::hard_link_count(log), 1u);
    EXPECT_NE(testing::read_text(log).find("[webview][INFO] own file\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace brask
