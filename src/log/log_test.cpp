#include "log/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>

#include "support/temp_dir.hpp"

namespace brask::log {
namespace {

using namespace std::chrono;

system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST(Log, LineFormat) {
  Record r{at(2026, 12, 13, 18, 2, 57), Level::Info, "brask_launcher",
           "Brask Launcher is starting up"};
  EXPECT_EQ(format_line(r),
            "[2026-12-13][18:02:57][brask_launcher][INFO] Brask Launcher is starting up");
  const std::pair<Level, std::string_view> names[] = {{Level::Error, "ERROR"},
                                                      {Level::Warn, "WARN"},
                                                      {Level::Debug, "DEBUG"},
                                                      {Level::Trace, "TRACE"}};
  for (auto [level, name] : names) EXPECT_EQ(level_name(level), name);
}

TEST(Log, RecordsAreOneLineOfBoundedSize) {
  struct Case {
    std::string text;
    size_t cap;
    std::string expected;
  } cases[] = {
      {"plain\ttab", 100, "plain\ttab"},
      {"a\n{\"id\":\"victim\",\"ok\":true}", 100, "a\\n{\"id\":\"victim\",\"ok\":true}"},
      {"cr\r\x1b[31m\x7f", 100, "cr\\r\\u001b[31m\\u007f"},
      {"abcdef", 4, "abcd [2 bytes cut]"},
      // A cut never splits a character: "é" is two bytes.
      {"ab\xc3\xa9", 3, "ab [2 bytes cut]"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_log_text(c.text, c.cap), c.expected) << c.text;

  std::vector<std::string> lines;
  struct Lines : Sink {
    std::vector<std::string>* out;
    void write(const Record&, const std::string& line) override { out->push_back(line); }
  };
  auto sink = std::make_shared<Lines>();
  sink->out = &lines;
  Logger::global().add_sink(sink);
  info("webview:a\nb", "{}", std::string(kMaxMessageBytes + 10, 'x'));
  Logger::global().remove_sink(sink);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[webview:a\\nb][INFO] "), std::string::npos);
  EXPECT_TRUE(lines[0].ends_with("x [10 bytes cut]"));
}

TEST(Log, TraceIsDroppedAndSinksSeeTheRest) {
  struct Count : Sink {
    int n = 0;
    void write(const Record&, const std::string&) override { ++n; }
  };
  auto sink = std::make_shared<Count>();
  Logger::global().add_sink(sink);
  write(Level::Trace, "t", "dropped");
  write(Level::Debug, "t", "kept");
  error("t", "kept {}", 2);
  Logger::global().remove_sink(sink);
  EXPECT_EQ(sink->n, 2);
}

TEST(Log, RotationAtFiftyThousandBytesKeepsTenOlderFiles) {
  testing::TempDir dir;
  auto now = at(2026, 1, 2, 3, 4, 5);
  auto clock = [&now] { return now; };
  // Ten dated files already present, named so that their order is their date order.
  for (int i = 0; i < 10; ++i) {
    testing::write_text(dir / fmt::format("brask-launcher_2025-01-{:02}_00-00-00.log", i + 1), "x");
  }
  testing::write_text(dir / "brask-launcher.log", std::string(49'990, 'a'));
  {
    FileSink sink(dir.path(), "brask-launcher", clock);
    Record r{now, Level::Info, "t", ""};
    std::string line(19, 'b');  // 20 bytes with its line end
    sink.write(r, line);
  }
  EXPECT_EQ(testing::read_text(dir / "brask-launcher.log"), std::string(19, 'b') + "\n");
  EXPECT_EQ(testing::read_text(dir / "brask-launcher_2026-01-02_03-04-05.log"),
            std::string(49'990, 'a'));
  EXPECT_FALSE(std::filesystem::exists(dir / "brask-launcher_2025-01-01_00-00-00.log"));
  EXPECT_TRUE(std::filesystem::exists(dir / "brask-launcher_2025-01-02_00-00-00.log"));
  int dated = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    auto name = e.path().filename().string();
    if (name.starts_with("brask-launcher_")) ++dated;
  }
  EXPECT_EQ(dated, 10);
}

TEST(Log, FileAtLimitRotatesAtStartAndNameClashGoesToBak) {
  testing::TempDir dir;
  auto now = at(2026, 1, 2, 3, 4, 5);
  testing::write_text(dir / "brask-launcher.log", std::string(50'000, 'a'));
  testing::write_text(dir / "brask-launcher_2026-01-02_03-04-05.log", "earlier");
  FileSink sink(dir.path(), "brask-launcher", [&] { return now; });
  EXPECT_EQ(std::filesystem::file_size(dir / "brask-launcher.log"), 0u);
  EXPECT_EQ(testing::read_text(dir / "brask-launcher_2026-01-02_03-04-05.log.bak"), "earlier");
  // An oversized single record into an empty file is written, not rotated away.
  sink.write({now, Level::Info, "t", ""}, std::string(60'000, 'c'));
  EXPECT_EQ(std::filesystem::file_size(dir / "brask-launcher.log"), 60'001u);
}

// The log folder's files, name to content.
std::map<std::string, std::string> folder_files(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (auto& e : std::filesystem::directory_iterator(folder)) {
    out[e.path().filename().string()] = testing::read_text(e.path());
  }
  return out;
}

// A disk that takes the given number of bytes more, then is full.
struct FillingDisk {
  size_t room = 0;
  ssize_t operator()(int fd, const char* data, size_t size) {
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    size = std::min(size, room);
    room -= size;
    return ::write(fd, data, size);
  }
};

// While the disk is full nothing is rotated or pruned: the earlier logs, the ones a report of
// the trouble needs, stay. A line cut short by it keeps to itself once there is room again.
TEST(Log, AFullDiskKeepsEveryEarlierLogAndCutsNoLineIntoTheNext) {
  testing::TempDir dir;
  for (int i = 1; i <= 3; ++i) {
    testing::write_text(dir / fmt::format("brask-launcher_2025-01-0{}_00-00-00.log", i),
                        fmt::format("earlier {}\n", i));
  }
  testing::write_text(dir / "brask-launcher.log", "current\n");
  auto before = folder_files(dir.path());
  auto disk = std::make_shared<FillingDisk>();
  int second = 0;
  FileSink sink(
      dir.path(), "brask-launcher", [&] { return at(2026, 1, 2, 3, 4, second++ % 60); }, 1'000, 10,
      [disk](int fd, const char* data, size_t size) { return (*disk)(fd, data, size); });
  Record r{at(2026, 1, 2, 3, 4, 5), Level::Info, "t", ""};
  for (int i = 0; i < 1000; ++i) sink.write(r, fmt::format("failing line {:04}", i));
  EXPECT_EQ(folder_files(dir.path()), before);

  disk->room = 9;  // part of a line, and then the disk is full again
  sink.write(r, "cut short by the disk");
  disk->room = 1'000;
  sink.write(r, "the next line");
  EXPECT_EQ(testing::read_text(dir / "brask-launcher.log"), "current\ncut short\nthe next line\n");

  // A file that a stopped launcher left inside a line is continued on a line of its own.
  testing::write_text(dir / "brask-launcher.log", "cut by a crash");
  FileSink reopened(dir.path(), "brask-launcher", nullptr);
  reopened.write(r, "after the crash");
  EXPECT_EQ(testing::read_text(dir / "brask-launcher.log"), "cut by a crash\nafter the crash\n");
}

// However fast the log grows, a rotation takes no name of a file that is there: every line
// written stays in one file of the folder, each file private to its owner.
TEST(Log, RotationsInOneSecondReplaceNoFileAndLogFilesArePrivate) {
  testing::TempDir dir;
  auto now = at(2026, 1, 2, 3, 4, 5);
  testing::write_text(dir / "brask-launcher.log", "opening\n");
  testing::write_text(dir / "brask-launcher_2026-01-02_03-04-05.log.bak", "older bak\n");
  std::filesystem::permissions(dir / "brask-launcher.log", std::filesystem::perms(0644));
  std::vector<std::string> expected = {"opening", "older bak"};
  {
    FileSink sink(
        dir.path(), "brask-launcher", [&] { return now; }, 100);
    for (int i = 0; i < 20; ++i) {
      expected.push_back(fmt::format("line {:02} of one busy second", i));
      sink.write({now, Level::Info, "t", ""}, expected.back());
    }
  }
  std::vector<std::string> lines;
  for (const auto& [name, text] : folder_files(dir.path())) {
    EXPECT_FALSE(text.empty()) << name;
    auto mode = std::filesystem::status(dir / name).permissions();
    EXPECT_EQ(mode, std::filesystem::perms(0600)) << name;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::ranges::sort(lines);
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(testing::read_text(dir / "brask-launcher_2026-01-02_03-04-05.log.bak"), "older bak\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "brask-launcher_2026-01-02_03-04-05_001.log"));
}

// Whatever stands at the log file's name, the lines go to a plain file of the launcher's own:
// another file of the user's that a link names keeps its bytes and its mode, a dangling link
// makes nothing, and what is neither a file nor a link is kept beside the log.
TEST(Log, TheLogWritesOnlyAFileOfItsOwn) {
  namespace fs = std::filesystem;
  enum class Kind { symbolic, hard, dangling, folder };
  const std::pair<Kind, std::string_view> kinds[] = {
      {Kind::symbolic, "a symbolic link"},
      {Kind::hard, "a second name of another file"},
      {Kind::dangling, "a symbolic link"},
      {Kind::folder, "not a plain file"},
  };
  for (auto [kind, said] : kinds) {
    SCOPED_TRACE(said);
    testing::TempDir dir;
    auto logs = dir / "logs";
    auto settings = dir / "config.toml";
    const std::string text = "[launch]\nmemory = 2048\n";
    testing::write_text(settings, text);
    fs::permissions(settings, fs::perms(0644));
    fs::create_directories(logs);
    auto current = logs / "brask-launcher.log";
    switch (kind) {
      case Kind::symbolic:
        fs::create_symlink(settings, current);
        break;
      case Kind::hard:
        fs::create_hard_link(settings, current);
        break;
      case Kind::dangling:
        fs::create_symlink(dir / "made.toml", current);
        break;
      case Kind::folder:
        testing::write_text(current / "inside", "kept");
        break;
    }
    // A rotated log that is a second name of the settings is not made private either.
    fs::create_hard_link(settings, logs / "brask-launcher_2025-01-01_00-00-00.log");
    {
      FileSink sink(logs, "brask-launcher", nullptr);
      sink.write({at(2026, 1, 2, 3, 4, 5), Level::Info, "t", ""}, "a line of the launcher");
    }
    EXPECT_EQ(testing::read_text(settings), text);
    EXPECT_EQ(fs::status(settings).permissions(), fs::perms(0644));
    EXPECT_FALSE(fs::exists(dir / "made.toml"));
    ASSERT_EQ(fs::symlink_status(current).type(), fs::file_type::regular);
    EXPECT_EQ(fs::hard_link_count(current), 1u);
    EXPECT_EQ(fs::status(current).permissions(), fs::perms(0600));
    std::string written = testing::read_text(current);
    EXPECT_TRUE(written.starts_with(fmt::format(
        "[2026-01-02][03:04:05][log][WARN] The log file {} was {}", current.string(), said)))
        << written;
    EXPECT_TRUE(written.ends_with("\na line of the launcher\n")) << written;
    if (kind == Kind::folder) {
      size_t kept = 0;
      for (const auto& entry : fs::directory_iterator(logs)) {
        auto name = entry.path().filename().string();
        if (!name.starts_with("brask-launcher.log.corrupt-")) continue;
        EXPECT_EQ(testing::read_text(entry.path() / "inside"), "kept");
        ++kept;
      }
      EXPECT_EQ(kept, 1u);
    }
  }
}

// A rotation whose new file cannot be made (no free inode, too many open files) loses the
// records of that time, not the log: a later record makes the file once it can.
TEST(Log, ALogThatCouldNotBeMadeIsMadeAtALaterRecord) {
  testing::TempDir dir;
  bool refused = false;
  auto now = at(2026, 1, 2, 3, 4, 5);
  FileSink sink(
      dir.path(), "brask-launcher", [&] { return now; }, 30, 10, nullptr,
      [&refused](const char* path, int flags, mode_t mode) {
        if (refused) {
          errno = EMFILE;
          return -1;
        }
        return ::open(path, flags, mode);
      });
  Record r{now, Level::Info, "t", ""};
  sink.write(r, "before the rotation");
  refused = true;
  sink.write(r, "the rotation's line");  // past 30 bytes: rotates, and no new file is made
  sink.write(r, "still no file");
  refused = false;
  sink.write(r, "a file again");
  EXPECT_EQ(testing::read_text(dir / "brask-launcher_2026-01-02_03-04-05.log"),
            "before the rotation\n");
  EXPECT_EQ(testing::read_text(dir / "brask-launcher.log"), "a file again\n");
}

}  // namespace
}  // namespace brask::log
