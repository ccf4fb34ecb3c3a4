// The launcher on a home folder whose disk is full, then read-only: it still starts (--headless
// and --serve), reads its settings (the defaults where there are none to read), lists the
// instances and deletes one to make room, and every write that fails answers `Io` naming its
// file and the system's reason. On a full disk its log
// keeps every earlier file, and an install that does not fit fails at once, unmarked, and
// completes once there is room.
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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "launcher_run.hpp"
#include "shared/digest.hpp"
#include "support/fake_game_services.hpp"
#include "support/scoped_env.hpp"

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

  // Writes a filler file until the disk refuses another byte, then gives back `room` bytes.
  void fill(off_t room = 0) {
    int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    int refused = 0;
    while (::write(fd, block.data(), block.size()) >= 0) {
    }
    refused = errno;
    struct stat st {};
    bool shrunk = ::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size - room) == 0;
    ::close(fd);
    ASSERT_EQ(refused, ENOSPC);
    ASSERT_TRUE(shrunk) << std::strerror(errno);
  }
  // Gives back all the room the filler took.
  void empty() { ASSERT_TRUE(fs::remove(filler())); }

  void make_read_only() { remount(MS_RDONLY); }
  void make_writable() { remount(0); }

 private:
  fs::path filler() const { return at_ / "filler"; }
  void remount(unsigned long flags) {
    ASSERT_EQ(::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | flags, nullptr), 0)
        << std::strerror(errno);
  }

  fs::path at_;
  std::string why_not_;
};

// Each test on a small disk over its run's home, or skipped saying why there is none.
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.why_not().empty()) {
      GTEST_SKIP() << "cannot mount a tmpfs at " << home_ << " (" << disk_.why_not()
                   << "); CI runs this as root, where it can";
    }
  }

  testing::TempDir dir_;
  fs::path home_ = dir_ / "home";
  SmallDisk disk_{home_};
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

TEST_F(FullDisk, TheLauncherStartsListsAndDeletesOnAFullAndThenReadOnlyDisk) {
  const auto& dir = dir_;
  const auto& home = home_;
  auto& disk = disk_;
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

// The settings of a data folder that takes no file: the load answers the defaults with a warning
// that they cannot be kept (a damaged file kept aside where the disk still allows a rename, and
// else left as it is), a save fails naming the file, and a data folder never set up lists no
// instances.
TEST_F(FullDisk, SettingsThatCannotBeWrittenAreTheDefaultsWithAWarning) {
  auto root = home_ / ".brask";
  auto settings = root / "config.toml";
  constexpr std::string_view kFull = "No space left on device (os error 28)";
  constexpr std::string_view kReadOnly = "Read-only file system (os error 30)";
  constexpr std::string_view kDamaged = "language = [not toml";
  struct Case {
    std::string_view name;
    bool set_up;                      // the launcher ran there before
    std::optional<std::string> file;  // the settings file; nullopt: none
    bool lock_file;                   // the settings' lock file is there
    std::string_view reason;          // read-only or full
    bool kept_aside;
  };
  const Case cases[] = {
      {"never set up, read-only", false, std::nullopt, false, kReadOnly, false},
      {"damaged, read-only", true, std::string(kDamaged), true, kReadOnly, false},
      {"damaged, read-only, no lock file", true, std::string(kDamaged), false, kReadOnly, false},
      {"none, full", true, std::nullopt, true, kFull, false},
      {"damaged, full", true, std::string(kDamaged), true, kFull, true},
  };
  const std::string warning =
      "Using the default settings, which cannot be kept: " + settings.string() + ": ";
  const Json by_name = {{"sortBy", "Name"}};
  auto asked = testing::run_launcher(dir_, call_line(1, "plugin:config|cmd_get_default_config"));
  ASSERT_EQ(asked.result.exit_code, 0) << asked.result.err;
  const Json defaults = asked.value(1);
  Json changed = defaults;
  changed["language"] = "fr_fr";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    disk_.make_writable();
    for (const auto& entry : fs::directory_iterator(home_)) fs::remove_all(entry.path());
    fs::create_directories(root);
    if (c.set_up) {
      auto ran = testing::run_launcher(dir_, call_line(1, kDiskList, by_name));
      ASSERT_EQ(ran.result.exit_code, 0) << ran.result.err;
    }
    fs::remove(settings);
    if (c.file) testing::write_text(settings, *c.file);
    fs::remove(root / "config.toml.lock");
    if (c.lock_file) testing::write_text(root / "config.toml.lock", "");
    if (c.reason == kReadOnly) {
      disk_.make_read_only();
    } else {
      disk_.fill();
    }

    auto run = testing::run_launcher(
        dir_, call_line(1, kDiskLoad) + call_line(2, kDiskSave, {{"config", changed}}) +
                  call_line(3, kDiskLoad) + call_line(4, kDiskList, by_name));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.value(1), defaults);
    expect_io_naming(run.error(2), settings, c.reason);
    EXPECT_EQ(run.value(3), defaults);
    EXPECT_EQ(run.log_count(warning + std::string(c.reason)), 2u);
    EXPECT_EQ(run.value(4), Json::array());

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().filename().string().starts_with("config.toml.corrupt-")) {
        kept.push_back(entry.path());
      }
    }
    ASSERT_EQ(kept.size(), c.kept_aside ? 1u : 0u);
    if (c.kept_aside) {
      EXPECT_EQ(testing::read_text(kept[0]), *c.file);
      EXPECT_FALSE(fs::exists(settings));
    } else if (c.file) {
      EXPECT_EQ(testing::read_text(settings), *c.file);
    } else {
      EXPECT_FALSE(fs::exists(settings));
    }
    if (c.reason == kFull) disk_.empty();
  }
}

// The files of a folder by name, with what they hold.
std::map<std::string, std::string> disk_folder_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    out[entry.path().filename().string()] = testing::read_text(entry.path());
  }
  return out;
}

TEST_F(FullDisk, EveryEarlierLogOutlivesAThousandLinesLoggedOnAFullDisk) {
  auto logs = home_ / ".brask" / "logs";
  const Json by_name = {{"sortBy", "Name"}};
  auto prepared = testing::run_launcher(dir_, call_line(1, kDiskList, by_name));
  ASSERT_EQ(prepared.result.exit_code, 0) << prepared.result.err;

  // As many earlier logs as are kept, and a current one at its size limit, due for a rotation at
  // the start and at each line: a rotation now would leave an empty log and prune the oldest.
  for (int day = 10; day < 20; ++day) {
    testing::write_text(logs / ("brask-launcher_2026-01-" + std::to_string(day) + "_00-00-00.log"),
                        "earlier " + std::to_string(day) + "\n");
  }
  testing::write_text(logs / "brask-launcher.log", std::string(49'999, 'c') + "\n");
  auto before = disk_folder_files(logs);
  disk_.fill();

  std::string input;
  for (int id = 1; id <= 1000; ++id) input += call_line(id, kDiskList, by_name);
  auto listed = testing::run_launcher(dir_, input);
  ASSERT_EQ(listed.result.exit_code, 0) << listed.result.err;
  EXPECT_EQ(listed.log_count("Loaded 0 instances"), 1000u) << "logged on, on standard output";

  auto after = disk_folder_files(logs);
  for (const auto& [name, text] : after) EXPECT_FALSE(text.empty()) << name;
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, text] : before) {
    ASSERT_TRUE(after.contains(name)) << name;
    // The current log may take what fits in its last block, never less than it held.
    EXPECT_TRUE(after[name].starts_with(text)) << name;
    if (name != "brask-launcher.log") {
      EXPECT_EQ(after[name], text) << name;
    }
  }
}

// The fake services' version file of `id`.
Json disk_served_version(const testing::FakeGameServices& services, std::string_view id) {
  auto served = [&](const std::string& url) {
    return Json::parse(*services.file(url.substr(services.base_url().size())));
  };
  Json manifest = served(services.url("version_meta", "/mc/game/version_manifest_v2.json"));
  for (const auto& v : manifest["versions"]) {
    if (v["id"] == id) return served(v["url"]);
  }
  return Json();
}

TEST_F(FullDisk, AnInstallThatDoesNotFitFailsAtOnceUnmarkedAndCompletesOnceThereIsRoom) {
  auto data = home_ / ".brask";
  // Room for the metadata and the small files, not for the one large library.
  testing::FakeGameServices services{
      {.asset_objects = 8, .extra_libraries = 1, .extra_library_size = 1 << 20}};
  services.write_endpoints(data);
  auto instance = data / "instances" / "inst";
  fs::create_directories(instance);
  auto env = testing::launcher_env(dir_.path());
  for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env[key] = value;
  const std::string release(testing::fake_game::kRelease);
  const Json args = {{"config", {{"language", "en_us"}}},
                     {"instance",
                      {{"config", {{"name", "Full"}, {"runtime", {{"minecraft", release}}}}},
                       {"installed", false},
                       {"id", "inst"},
                       {"last_played", nullptr},
                       {"has_background", false}}},
                     {"channel", "__CHANNEL__:1"}};
  // The end of the input would stop the install: it stays open until the answer.
  auto install = [&] {
    testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
    launcher.write(call_line(1, "plugin:install|cmd_spawn_install_task", args));
    EXPECT_TRUE(testing::wait_for_answer(launcher, 1)) << launcher.err();
    launcher.close_input();
    EXPECT_EQ(launcher.wait(), 0) << launcher.err();
    return testing::read_run(launcher);
  };

  // The client jar and the libraries, by where they are served, stored, and their digest.
  Json version = disk_served_version(services, release);
  struct Stored {
    std::string served;
    fs::path file;
    std::string sha1;
  };
  auto stored = [&](const Json& download, const fs::path& file) {
    return Stored{download["url"].get<std::string>().substr(services.base_url().size()), file,
                  download["sha1"]};
  };
  std::vector<Stored> files = {
      stored(version["downloads"]["client"], data / "versions" / release / (release + ".jar"))};
  for (const auto& library : version["libraries"]) {
    if (library.contains("rules") || !library["downloads"].contains("artifact")) continue;
    const Json& artifact = library["downloads"]["artifact"];
    files.push_back(stored(artifact, data / "libraries" / artifact["path"].get<std::string>()));
  }
  ASSERT_GE(files.size(), 3u);
  const std::string& large = files[1].served;  // the first library

  disk_.fill(256 << 10);
  auto full = install();
  Json error = full.error(1);
  EXPECT_EQ(error.value("kind", ""), "Io") << error;
  EXPECT_NE(error.value("message", "").find("No space left on device"), std::string::npos) << error;
  // The message tells the data folder from any other: it names the file that did not fit. The
  // large library fills the disk, and whichever file is written beside it at that moment (a small
  // library or an asset object) may be the one that meets the full disk first.
  const std::string message = error.value("message", "");
  const bool names_a_stored_file =
      message.find((data / "libraries").string() + "/") != std::string::npos ||
      message.find((data / "assets" / "objects").string() + "/") != std::string::npos ||
      message.find((data / "versions").string() + "/") != std::string::npos;
  EXPECT_TRUE(names_a_stored_file) << error;
  // No attempt can mend a full disk: the file that did not fit was asked for once, and no other
  // more than that.
  std::map<std::string, int> asked;
  for (const auto& request : services.requests()) ++asked[request.path];
  EXPECT_EQ(asked[large], 1) << large;
  for (const auto& [path, times] : asked) EXPECT_EQ(times, 1) << path;
  EXPECT_FALSE(fs::exists(instance / ".install.lock"));

  disk_.empty();
  auto roomy = install();
  EXPECT_EQ(roomy.value(1), nullptr);
  EXPECT_EQ(testing::read_text(instance / ".install.lock"), "ok");
  for (const auto& file : files) {
    EXPECT_EQ(shared::digest_file(file.file, shared::DigestKind::Sha1), file.sha1) << file.file;
  }
}

}  // namespace
}  // namespace brask
