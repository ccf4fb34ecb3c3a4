// The launcher on a home folder whose disk is full, then read-only: it still starts (--headless
// and --serve), reads its settings, lists the instances and deletes one to make room, and every
// write that fails answers `Io` naming its file and the system's reason.
//
// The disk is a small tmpfs mounted over the run's HOME in a mount namespace of the test's own
// thread (the launchers it starts inherit it), so no mount outlives the test process however it
// ends. That takes the right to mount: CI runs the tests as root in its container, where it can.
// Elsewhere the test skips, saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>

#include "launcher_run.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call_line;

// A tmpfs of a few MB at `at` for the test's life, seen by this thread and its children only.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    // Private: nothing mounted here reaches the namespace the test started in.
    bool mounted =
        ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") == 0;
    if (!mounted) why_not_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (why_not_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when mounted, else the system's reason.
  const std::string& why_not() const { return why_not_; }

  // Writes a filler file until the disk refuses another byte.
  void fill() {
    int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    int refused = 0;
    while (::write(fd, block.data(), block.size()) >= 0) {
    }
    refused = errno;
    ::close(fd);
    ASSERT_EQ(refused, ENOSPC);
  }

  void make_read_only() {
    ASSERT_EQ(::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }

 private:
  fs::path at_;
  std::string why_not_;
};

Json disk_instance_config(const std::string& name) {
  return {{"name", name}, {"runtime", {{"minecraft", "1.21"}}}};
}

std::set<std::string> disk_instance_names(const Json& list) {
  std::set<std::string> out;
  for (const auto& i : list) out.insert(i.value("config", Json::object()).value("name", ""));
  return out;
}

// An `Io` error whose message names `path` and gives `reason`.
void expect_io_naming(const Json& error, const fs::path& path, std::string_view reason) {
  EXPECT_EQ(error.value("kind", ""), "Io") << error;
  auto message = error.value("message", "");
  EXPECT_TRUE(message.starts_with(path.string())) << error;
  EXPECT_NE(message.find(reason), std::string::npos) << error;
}

// The launcher through its loopback transport: calls answered as the page's are.
class ServedOnDisk {
 public:
  explicit ServedOnDisk(const fs::path& dir)
      : launcher_({testing::launcher_binary(), "--serve"}, testing::launcher_env(dir)) {
    auto address = launcher_.wait_for_line(
        [](const std::string& line) { return line.starts_with("http://"); }, 60s);
    if (!address) return;
    auto port_at = address->find(':', 7) + 1;
    port_ = std::stoi(address->substr(port_at));
    auto token_at = address->find("token=") + 6;
    token_ = address->substr(token_at, address->find('&', token_at) - token_at);
  }
  ~ServedOnDisk() {
    launcher_.signal(SIGTERM);
    EXPECT_EQ(launcher_.wait(), 0) << launcher_.err();
  }
  bool started() const { return port_ != 0; }
  std::string err() const { return launcher_.err(); }

  Json call(int id, std::string_view command, const Json& args = Json::object()) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    auto line = call_line(id, command, args);
    auto res = client.Post("/ipc", {{"Brask-Token", token_}}, line, "application/json");
    if (!res || res->status != 200) return Json();
    return Json::parse(res->body);
  }

 private:
  testing::ChildProcess launcher_;
  int port_ = 0;
  std::string token_;
};

constexpr std::string_view kDiskLoad = "plugin:config|cmd_load_config_file";
constexpr std::string_view kDiskSave = "plugin:config|cmd_save_config";
constexpr std::string_view kDiskList = "plugin:instance|cmd_list_instances";
constexpr std::string_view kDiskCreate = "plugin:instance|cmd_create_instance";
constexpr std::string_view kDiskDelete = "plugin:instance|cmd_delete_instance";
constexpr std::string_view kNoHandler = "Could not register the link handler";

TEST(FullDisk, TheLauncherStartsListsAndDeletesOnAFullAndThenReadOnlyDisk) {
  testing::TempDir dir;
  auto home = dir / "home";
  SmallDisk disk(home);
  if (!disk.why_not().empty()) {
    GTEST_SKIP() << "cannot mount a tmpfs at " << home << " (" << disk.why_not()
                 << "); CI runs this as root, where it can";
  }
  auto root = home / ".brask";
  auto instances = root / "instances";

  // With room: the settings (a language of the user's own) and three instances.
  auto prepared = testing::run_launcher(dir, call_line(1, kDiskLoad));
  const Json by_name = {{"sortBy", "Name"}};
  ASSERT_EQ(prepared.result.exit_code, 0) << prepared.result.err;
  Json config = prepared.value(1);
  config["language"] = "de_de";
  std::string input = call_line(1, kDiskSave, {{"config", config}});
  int call = 1;
  for (std::string id : {"one", "two", "three"}) {
    input += call_line(++call, kDiskCreate, {{"config", disk_instance_config(id)}, {"id", id}});
  }
  auto made = testing::run_launcher(dir, input);
  ASSERT_EQ(made.result.exit_code, 0) << made.result.err;
  ASSERT_TRUE(fs::exists(instances / "three" / "instance.toml"));

  Json changed = config;
  changed["language"] = "fr_fr";
  struct Phase {
    std::string_view reason;
    std::string deleted_headless;  // empty: the delete must fail
    std::string deleted_served;
    std::set<std::string> listed;
  };
  const Phase phases[] = {
      {"No space left on device (os error 28)", "one", "two", {"one", "two", "three"}},
      {"Read-only file system (os error 30)", "", "", {"three"}},
  };
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.reason);
    if (phase.deleted_headless.empty()) {
      // No lock file to take, and a handler entry to write again: neither stops anything.
      fs::remove(root / "config.toml.lock");
      fs::remove(home / ".local" / "share" / "applications" / "brask-launcher-handler.desktop");
      disk.make_read_only();
    } else {
      disk.fill();
    }

    // The creations run beside the reading calls, before the delete frees any room.
    auto reading = testing::run_launcher(
        dir,
        call_line(1, kDiskLoad) + call_line(2, kDiskList, by_name) +
            call_line(3, kDiskSave, {{"config", changed}}) +
            call_line(4, kDiskCreate, {{"config", disk_instance_config("four")}, {"id", "four"}}) +
            call_line(5, kDiskCreate, {{"config", disk_instance_config("five")}, {"id", nullptr}}));
    ASSERT_EQ(reading.result.exit_code, 0) << reading.result.err;
    EXPECT_EQ(reading.value(1), config);
    EXPECT_EQ(disk_instance_names(reading.value(2)), phase.listed);
    expect_io_naming(reading.error(3), root / "config.toml", phase.reason);
    expect_io_naming(reading.error(4), instances / "four", phase.reason);
    expect_io_naming(reading.error(5), instances, phase.reason);
    // The handler's entry is there as it should be on the full disk, and cannot be written again
    // on the read-only one: a warning, and the launcher serves on.
    bool no_handler = std::ranges::any_of(
        reading.logs, [](const std::string& line) { return line.find(kNoHandler) != line.npos; });
    EXPECT_EQ(no_handler, phase.deleted_headless.empty());

    auto deleting = testing::run_launcher(
        dir,
        call_line(1, kDiskDelete,
                  {{"id", phase.deleted_headless.empty() ? "three" : phase.deleted_headless}}));
    ASSERT_EQ(deleting.result.exit_code, 0) << deleting.result.err;
    if (phase.deleted_headless.empty()) {
      expect_io_naming(deleting.error(1), instances / "three", phase.reason);
    } else {
      EXPECT_EQ(deleting.value(1), nullptr);
      EXPECT_FALSE(fs::exists(instances / phase.deleted_headless));
    }
    // A failed creation leaves no folder behind, with or without an id.
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(instances)) {
      folders.insert(entry.path().filename().string());
    }
    std::set<std::string> expected = phase.listed;
    expected.erase(phase.deleted_headless);
    EXPECT_EQ(folders, expected);

    ServedOnDisk served(dir.path());
    ASSERT_TRUE(served.started()) << served.err();
    EXPECT_EQ(served.call(1, kDiskLoad).value("value", Json()), config);
    EXPECT_EQ(disk_instance_names(served.call(2, kDiskList, by_name).value("value", Json())),
              expected);
    if (!phase.deleted_served.empty()) {
      EXPECT_EQ(served.call(3, kDiskDelete, {{"id", phase.deleted_served}}),
                (Json{{"id", 3}, {"ok", true}, {"value", nullptr}}));
      EXPECT_FALSE(fs::exists(instances / phase.deleted_served));
    }
  }
}

}  // namespace
}  // namespace brask
