// The real launcher binary driven through --headless with a temporary HOME.
#include <gtest/gtest.h>

#include "launcher_run.hpp"

namespace brask {
namespace {

using testing::run_launcher;

TEST(Headless, AnswersCallsAndClearsItsTempFolderOnExit) {
  testing::TempDir dir;
  auto run = run_launcher(
      dir,
      R"({"id":1,"cmd":"plugin:folder|cmd_get_data_location","args":{}})"
      "\n"
      R"({"id":2,"cmd":"plugin:platform|cmd_get_platform_info","args":{}})"
      "\n"
      R"({"id":3,"cmd":"plugin:folder|cmd_get_instance_root"})"
      "\n"
      R"({"id":4,"cmd":"plugin:folder|cmd_nothing","args":{}})"
      "\n"
      R"({"id":5,"cmd":"plugin:log|log","args":{"level":4,"message":"from the page","location":"App.vue","file":"App.vue","line":3,"keyValues":{}}})"
      "\n"
      "not json\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;

  const Json* location = run.answer(1);
  ASSERT_TRUE(location);
  ASSERT_TRUE((*location)["ok"].get<bool>());
  const Json& value = (*location)["value"];
  auto root = (dir / "home" / ".brask").string();
  EXPECT_EQ(value["root"], root);
  EXPECT_EQ(value["config"], root + "/config.toml");
  std::filesystem::path temp = value["temp"].get<std::string>();
  EXPECT_EQ(temp.parent_path(), dir / "tmp");
  EXPECT_FALSE(std::filesystem::exists(temp)) << "temp folder must be removed at exit";

  const Json* platform = run.answer(2);
  ASSERT_TRUE(platform && (*platform)["ok"].get<bool>());
  EXPECT_EQ((*platform)["value"]["os_family"], "Linux");

  EXPECT_EQ((*run.answer(3))["error"],
            "invalid args `instanceId` for command `cmd_get_instance_root`: command "
            "cmd_get_instance_root missing required key instanceId");
  EXPECT_EQ((*run.answer(4))["error"], "Command plugin:folder|cmd_nothing not allowed by ACL");
  EXPECT_FALSE(run.protocol.back()["ok"].get<bool>());  // the line that was not JSON
  EXPECT_EQ(run.log_count("[webview:App.vue][WARN] from the page"), 1u);

  EXPECT_EQ(run.log_count("[brask_launcher][INFO] Temporary files cleared"), 1u);
  std::vector<std::string> startup;
  for (const auto& l : run.logs) {
    if (l.find("[brask_launcher][INFO]") != std::string::npos) startup.push_back(l);
  }
  ASSERT_GE(startup.size(), 3u);
  EXPECT_TRUE(startup[0].ends_with("] Brask Launcher is starting up"));
  EXPECT_NE(startup[1].find("open source"), std::string::npos);
  EXPECT_TRUE(startup[2].ends_with("] Main window loaded"));
  EXPECT_EQ(run.log_count("[multiplayer][INFO] Shutting down multiplayer plugin"), 2u);

  EXPECT_EQ(std::filesystem::file_size(root + "/launcher_profiles.json"), 137u);
  EXPECT_TRUE(std::filesystem::is_directory(root + "/music"));
  auto log_file = testing::read_text(root + "/logs/brask-launcher.log");
  EXPECT_NE(log_file.find("Main window loaded\n"), std::string::npos);
}

TEST(Headless, WithoutADisplayTheWindowGivesWayToTheLineProtocol) {
  testing::TempDir dir;
  auto result =
      testing::run_process({testing::launcher_binary()}, testing::launcher_env(dir.path()),
                           R"({"id":1,"cmd":"plugin:platform|cmd_get_platform_info","args":{}})"
                           "\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            "brask-launcher: no display (DISPLAY and WAYLAND_DISPLAY are unset); running headless: "
            "one JSON call per line on standard input\n");
  EXPECT_NE(result.out.find(R"({"id":1,"ok":true,)"), std::string::npos);
}

TEST(Headless, WithoutHomeStopsBeforeWritingAnything) {
  testing::TempDir dir;
  auto run = run_launcher(dir, "", {{"HOME", std::nullopt}});
  EXPECT_NE(run.result.exit_code, 0);
  EXPECT_EQ(run.result.err, "Could not found home\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

TEST(Headless, AStaleTmpdirFallsBackInsteadOfEndingTheStart) {
  testing::TempDir dir;
  auto run = run_launcher(dir,
                          R"({"id":1,"cmd":"plugin:folder|cmd_get_data_location","args":{}})"
                          "\n",
                          {{"TMPDIR", (dir / "gone").string()}});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  const Json* location = run.answer(1);
  ASSERT_TRUE(location && (*location)["ok"].get<bool>());
  EXPECT_EQ(std::filesystem::path((*location)["value"]["temp"].get<std::string>()).parent_path(),
            "/tmp");
}

// The page opens folders of the data folder with the bare command; it goes through the
// opener's checks, so it can neither name the program nor reach outside the data folder.
TEST(Headless, BareOpenPathKeepsToTheDataFolder) {
  testing::TempDir dir;
  auto root = (dir / "home" / ".brask").string();
  auto run =
      run_launcher(dir, testing::call_line(2, "open_path", {{"path", "/"}, {"with", "true"}}) +
                            testing::call_line(3, "open_path", {{"path", "/etc"}}) +
                            testing::call_line(4, "open_path", {{"path", root + "/missing"}}));
  ASSERT_EQ(run.result.exit_code, 0);
  EXPECT_EQ((*run.answer(2))["error"], "Not allowed to open with the program true");
  EXPECT_EQ((*run.answer(3))["error"],
            "Not allowed to open the path /etc: only files inside the data folder " + root +
                " are opened");
  EXPECT_EQ((*run.answer(4))["error"], "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brask
