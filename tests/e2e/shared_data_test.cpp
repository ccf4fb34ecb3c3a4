// Two launcher processes on one data folder, as a --headless run beside the window has it: what
// each answers as saved stays saved.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "launcher_run.hpp"
#include "support/process.hpp"
#include "support/wait.hpp"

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

// Whether another open file (as another process has) could take the file lock now.
bool lock_held(const std::filesystem::path& lock) {
  int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Another launcher process stopped or hung in the middle of a change holds every store's lock:
// the writes fail after their bounded wait, naming the lock file, nothing is written, every other
// call is answered meanwhile and the end of input still ends the launcher.
TEST(SharedDataFolder, StoresHeldByAnotherProcessFailTheirWritesAndStallNothing) {
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  auto root = dir / "home" / ".brask";
  auto prepared = testing::run_launcher(
      dir,
      testing::call_line(1, "plugin:config|cmd_load_config_file") +
          testing::call_line(2, "plugin:instance|cmd_create_instance",
                             {{"config", {{"name", "Held"}, {"runtime", {{"minecraft", "1.21"}}}}},
                              {"id", "held"}}));
  ASSERT_EQ(prepared.result.exit_code, 0) << prepared.result.err;
  Json config = prepared.value(1);
  std::filesystem::create_directories(root / "accounts");
  const std::vector<std::filesystem::path> stores = {
      root / "config.toml", root / "accounts" / "offline.json", root / "favorites.json",
      root / "instances" / "held" / "instance.toml"};
  std::vector<std::string> before;
  std::vector<std::unique_ptr<testing::ChildProcess>> holders;
  for (const auto& store : stores) {
    before.push_back(std::filesystem::exists(store) ? testing::read_text(store) : "(none)");
    auto lock = store.string() + ".lock";
    // The sleeping process itself holds the lock: ending it frees the lock.
    holders.push_back(std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec 9>>\"$0\" && flock 9 && exec sleep 600",
                                 lock},
        env));
    ASSERT_TRUE(testing::eventually([&] { return lock_held(lock); })) << lock;
  }

  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  Json changed = config;
  changed["language"] = "fr-FR";
  launcher.write(
      testing::call_line(1, "plugin:config|cmd_save_config", {{"config", changed}}) +
      testing::call_line(2, "plugin:account|cmd_offline_add_account",
                         {{"name", "Held"}, {"uuid", "00000000-0000-4000-8000-000000000001"}}) +
      testing::call_line(3, "plugin:content|cmd_add_favorite",
                         {{"platform", "modrinth"}, {"contentType", "mod"}, {"projectId", "p"}}) +
      testing::call_line(4, "plugin:instance|cmd_update_instance",
                         {{"config", {{"name", "Renamed"}, {"runtime", {{"minecraft", "1.21"}}}}},
                          {"id", "held"}}) +
      testing::call_line(5, "plugin:app|version") +
      testing::call_line(6, "plugin:folder|cmd_get_data_location") +
      testing::call_line(7, "plugin:config|cmd_get_default_config"));
  for (int id = 1; id <= 7; ++id) ASSERT_TRUE(testing::wait_for_answer(launcher, id)) << id;
  // One more write, and the end of input while it waits.
  launcher.write(testing::call_line(8, "plugin:config|cmd_save_config", {{"config", changed}}));
  launcher.close_input();
  ASSERT_EQ(launcher.wait(std::chrono::seconds(30)), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  // The calls that touch no held store were answered before any held write gave up.
  auto position = [&](int id) {
    for (size_t i = 0; i < run.protocol.size(); ++i) {
      if (run.protocol[i].value("id", Json()) == id) return i;
    }
    return run.protocol.size();
  };
  for (int quick : {5, 6, 7}) {
    EXPECT_NE(run.answer(quick), nullptr) << quick;
    for (int held = 1; held <= 4; ++held) EXPECT_LT(position(quick), position(held)) << quick;
  }
  for (int held = 1; held <= 4; ++held) {
    auto error = run.error(held);
    std::string message = error.value("message", "");
    auto lock = stores[held - 1].string() + ".lock";
    EXPECT_NE(message.find("is being changed by another launcher process"), std::string::npos)
        << error;
    EXPECT_NE(message.find(lock), std::string::npos) << error;
  }
  EXPECT_GE(run.log_count("is held; try again later"), 4u);

  // SIGTERM while a write waits ends the launcher as well, the write answered first.
  testing::ChildProcess signalled({testing::launcher_binary(), "--headless"}, env);
  signalled.write(testing::call_line(1, "plugin:config|cmd_save_config", {{"config", changed}}) +
                  testing::call_line(2, "plugin:app|version"));
  // Its line came first: the save is under way once the version is answered.
  ASSERT_TRUE(testing::wait_for_answer(signalled, 2));
  signalled.signal(SIGTERM);
  ASSERT_EQ(signalled.wait(std::chrono::seconds(30)), 0) << signalled.err();
  EXPECT_NE(testing::read_run(signalled)
                .error(1)
                .value("message", "")
                .find("is being changed by another launcher process"),
            std::string::npos);
  for (size_t i = 0; i < stores.size(); ++i) {
    EXPECT_EQ(std::filesystem::exists(stores[i]) ? testing::read_text(stores[i]) : "(none)",
              before[i])
        << stores[i];
  }
}

// Another launcher process that holds the settings' lock and keeps changing the file is busy,
// not hung, so a save waits on for it far longer than one wait; SIGTERM meanwhile ends the
// launcher within its five seconds all the same, the save answered as not made.
TEST(SharedDataFolder, SigtermEndsAWaitForABusyHoldersLock) {
  testing::TempDir dir;
  auto env = testing::launcher_env(dir.path());
  auto prepared =
      testing::run_launcher(dir, testing::call_line(1, "plugin:config|cmd_load_config_file"));
  ASSERT_EQ(prepared.result.exit_code, 0) << prepared.result.err;
  auto store = dir / "home" / ".brask" / "config.toml";
  auto lock = store.string() + ".lock";
  testing::ChildProcess holder(
      {"/bin/sh", "-c",
       "exec 9>>\"$0.lock\" && flock 9 && while :; do touch \"$0\"; sleep 0.1; done",
       store.string()},
      env);
  ASSERT_TRUE(testing::eventually([&] { return lock_held(lock); }));

  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  launcher.write(
      testing::call_line(1, "plugin:config|cmd_save_config", {{"config", prepared.value(1)}}));
  // The save waits while the launcher holds the lock file open.
  auto waiting = [&] {
    for (const auto& [pid, name] : testing::child_processes(::getpid())) {
      if (name != "brask-launcher") continue;
      std::error_code ec;
      for (std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", ec), end;
           !ec && fd != end; fd.increment(ec)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd->path(), unreadable) == lock) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(testing::eventually(waiting));
  launcher.signal(SIGTERM);
  ASSERT_EQ(launcher.wait(std::chrono::seconds(5)), 0) << launcher.err();
  EXPECT_NE(testing::read_run(launcher)
                .error(1)
                .value("message", "")
                .find("is held; the launcher is exiting without this change"),
            std::string::npos);
}

}  // namespace
}  // namespace brask
