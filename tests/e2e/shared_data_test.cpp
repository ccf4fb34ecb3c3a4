// Two launcher processes on one data folder, as a --headless run beside the window has it: what
// each answers as saved stays saved.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "launcher_run.hpp"

namespace brask {
namespace {

constexpr int kEach = 100;

// The calls of one process: `kEach` favourites and `kEach` offline accounts, all its own.
std::string additions(int process) {
  std::string input;
  for (int i = 0; i < kEach; ++i) {
    input += testing::call_line(2 * i + 1, "plugin:content|cmd_add_favorite",
                                {{"platform", "modrinth"},
                                 {"contentType", "mod"},
                                 {"projectId", fmt::format("p{}-{}", process, i)}});
    input += testing::call_line(
        2 * i + 2, "plugin:account|cmd_offline_add_account",
        {{"name", fmt::format("P{}n{}", process, i)},
         {"uuid", fmt::format("00000000-0000-4000-8000-{:06d}{:06d}", process, i)}});
  }
  return input;
}

TEST(SharedDataFolder, TwoProcessesAddingAtOnceKeepEveryEntry) {
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  std::vector<std::unique_ptr<testing::ChildProcess>> launchers;
  for (int p = 0; p < 2; ++p) {
    launchers.push_back(std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{testing::launcher_binary(), "--headless"}, env));
  }
  // Both get all their calls before either has answered many.
  for (int p = 0; p < 2; ++p) launchers[p]->write(additions(p));
  for (auto& launcher : launchers) {
    for (int id = 1; id <= 2 * kEach; ++id) {
      ASSERT_TRUE(testing::wait_for_answer(*launcher, id)) << id;
    }
    launcher->close_input();
    ASSERT_EQ(launcher->wait(), 0) << launcher->err();
    auto run = testing::read_run(*launcher);
    for (int id = 1; id <= 2 * kEach; ++id) EXPECT_EQ(run.value(id), nullptr) << id;
  }

  auto listed =
      testing::run_launcher(dir, testing::call_line(1, "plugin:account|cmd_list_accounts"));
  EXPECT_EQ(listed.value(1)["offline"].size(), 2u * kEach);
  auto favorites = Json::parse(testing::read_text(dir / "home" / ".brask" / "favorites.json"));
  EXPECT_EQ(favorites.size(), 2u * kEach);
}

}  // namespace
}  // namespace brask
