// Two launchers with one HOME: the second hands over and ends; the first announces its deep link.
#include <gtest/gtest.h>

#include <thread>

#include "shared/json.hpp"
#include "shell/deep_link.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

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

TEST(SingleInstance, SecondStartHandsOverItsDeepLinkAndEndsWithoutWriting) {
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  testing::ChildProcess first({testing::launcher_binary(), "--headless"}, env);
  ASSERT_TRUE(first.wait_for_line([](auto& l) { return l.ends_with("] Main window loaded"); }, 60s))
      << first.err();
  auto log_file = dir / "home" / ".brask" / "logs" / "brask-launcher.log";
  // The logger writes a record to standard output before it writes it to the file, so the line
  // may not be in the file yet.
  std::string before;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       (before = testing::read_text(log_file)).find("] Main window loaded\n") ==
           std::string::npos &&
       std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(before.find("] Main window loaded\n"), std::string::npos) << before;

  auto second = testing::run_process({testing::launcher_binary(), "--headless", kUrl}, env, "");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "");

  auto event = first.wait_for_line(
      [](auto& l) { return l.starts_with(R"({"event":"deep-link://new-url")"); }, 30s);
  ASSERT_TRUE(event);
  EXPECT_EQ(Json::parse(*event)["payload"], Json::array({kUrl}));
  // The second start wrote nothing and took its own empty temporary folder away.
  EXPECT_EQ(temp_folders(dir / "tmp"), 1u);
  auto logs = std::filesystem::directory_iterator(log_file.parent_path());
  EXPECT_EQ(std::distance(begin(logs), end(logs)), 1);
  // One read of the file: the first launcher may still be adding lines to it. It was neither
  // replaced nor rotated, and the second start added no start-up lines.
  auto after = testing::read_text(log_file);
  ASSERT_TRUE(after.starts_with(before)) << after;
  EXPECT_EQ(after.substr(before.size()).find("Main window loaded"), std::string::npos);

  first.close_input();
  EXPECT_EQ(first.wait(), 0);

  // The claim went with the first launcher: the next start is the launcher itself.
  auto third = testing::run_process({testing::launcher_binary(), "--headless"}, env, "");
  EXPECT_EQ(third.exit_code, 0);
  EXPECT_NE(third.out.find("] Main window loaded"), std::string::npos);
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
