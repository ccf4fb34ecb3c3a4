// Two launchers with one HOME: the second hands over and ends; the first announces its deep link.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

#include "shared/json.hpp"
#include "shell/deep_link.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace brask {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUrl = "brask-launcher://oauth2/microsoft/callback?code=abc";

size_t temp_folders(const std::filesystem::path& tmp) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
    n += entry.path().filename().string().starts_with("brask-launcher-");
  }
  return n;
}

// The window is the launcher of its user: a second start with a display hands its command line
// over and ends having written nothing. (The window test shows the link reaching the page.)
TEST(SingleInstance, SecondStartHandsOverToTheWindowAndEndsWithoutWriting) {
  testing::Xvfb xvfb;
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  env["DISPLAY"] = xvfb.display();
  testing::ChildProcess first({testing::launcher_binary()}, env);
  ASSERT_TRUE(first.wait_for_line([](auto& l) { return l.ends_with("] Main window loaded"); }, 90s))
      << first.err();
  auto log_file = dir / "home" / ".brask" / "logs" / "brask-launcher.log";
  // The logger writes a record to standard output before it writes it to the file.
  ASSERT_TRUE(testing::eventually([&] {
    return testing::read_text(log_file).find("] Main window loaded\n") != std::string::npos;
  }));
  auto before = testing::read_text(log_file);

  auto second = testing::run_process({testing::launcher_binary(), kUrl}, env, "");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "");
  // The second start took its own empty temporary folder away and rotated no log.
  EXPECT_EQ(temp_folders(dir / "tmp"), 1u);
  auto logs = std::filesystem::directory_iterator(log_file.parent_path());
  EXPECT_EQ(std::distance(begin(logs), end(logs)), 1);
  auto after = testing::read_text(log_file);
  ASSERT_TRUE(after.starts_with(before)) << after;
  EXPECT_EQ(after.substr(before.size()).find("Main window loaded"), std::string::npos);

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  // The claim went with the first launcher: the next windowed start is the launcher itself.
  testing::ChildProcess third({testing::launcher_binary()}, env);
  EXPECT_TRUE(third.wait_for_line([](auto& l) { return l.ends_with("] Main window loaded"); }, 90s))
      << third.err();
  third.signal(SIGTERM);
  EXPECT_EQ(third.wait(), 0);
}

// Headless runs are scripted: each is a process of its own that answers its own calls, beside a
// window or beside each other, and never hands them to another.
TEST(SingleInstance, HeadlessRunsSideBySideAnswerTheirOwnCalls) {
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  constexpr int kRuns = 12;
  std::vector<std::future<testing::ProcessResult>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::async(std::launch::async, [&env] {
      return testing::run_process(
          {testing::launcher_binary(), "--headless", kUrl}, env,
          R"({"id":1,"cmd":"plugin:platform|cmd_get_platform_info","args":{}})"
          "\n");
    }));
  }
  for (auto& run : runs) {
    auto result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(R"({"id":1,"ok":true,)"), std::string::npos) << result.out;
  }
}

TEST(SingleInstance, SetUpRegistersTheSchemeHandler) {
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  testing::write_text(dir / "home" / ".config" / "mimeapps.list",
                      "[Default Applications]\ntext/html=browser.desktop\n");
  auto run = testing::run_process({testing::launcher_binary(), "--headless"}, env, "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto entry = testing::read_text(dir / "home" / ".local" / "share" / "applications" /
                                  "brask-launcher-handler.desktop");
  EXPECT_EQ(entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Brask Launcher\n"
            "Exec=\"" +
                std::filesystem::canonical(testing::launcher_binary()).string() +
                "\" %u\n"
                "Terminal=false\n"
                "NoDisplay=true\n"
                "MimeType=x-scheme-handler/brask-launcher;\n");
  EXPECT_EQ(testing::read_text(dir / "home" / ".config" / "mimeapps.list"),
            "[Default Applications]\n"
            "text/html=browser.desktop\n"
            "x-scheme-handler/brask-launcher=brask-launcher-handler.desktop\n");
}

}  // namespace
}  // namespace brask
