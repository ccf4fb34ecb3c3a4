// Children run to their end with their output streamed, their exit code, their own descriptors
// only, and a stop that ends the whole process group at once.
#include "shared/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <thread>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::shared {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Collected {
  std::string out;
  std::string err;
  ChildOutput sink() {
    return [this](ChildStream stream, std::string_view bytes) {
      (stream == ChildStream::out ? out : err).append(bytes);
    };
  }
};

ChildRun sh(const std::string& script, Collected& collected, ChildOptions options = {},
            std::stop_token stop = {}) {
  return run_child({"/bin/sh", "-c", script}, options, std::move(stop), collected.sink());
}

// Whether the process is gone or only a zombie waiting for its parent.
bool not_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 2, 1) == "Z";
}

TEST(RunChild, OutputsExitCodeAndStandardError) {
  Collected both;
  auto run = sh("printf 'one\\n'; printf 'two' >&2; printf 'three'; exit 3", both);
  EXPECT_EQ(run.end, ChildRun::End::exited);
  EXPECT_EQ(run.exit_code(), 3);
  EXPECT_EQ(both.out, "one\nthree");
  EXPECT_EQ(both.err, "two");

  Collected out_only;
  ChildOptions inherit;
  inherit.capture_stderr = false;
  run = sh("printf 'out'; printf 'to our own error output\\n' >&2", out_only, inherit);
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(out_only.out, "out");
  EXPECT_EQ(out_only.err, "");

  Collected killed;
  run = sh("kill -9 $$", killed);
  EXPECT_EQ(run.end, ChildRun::End::exited);
  EXPECT_EQ(run.exit_code(), std::nullopt) << "killed by a signal, no exit code";

  Collected nothing;
  run = run_child({"/nonexistent/program"}, {}, {}, nothing.sink());
  EXPECT_EQ(run.end, ChildRun::End::start_failed);
  EXPECT_EQ(run.error, "No such file or directory (os error 2)");
}

TEST(RunChild, StandardInputIsEmptyAndOurDescriptorsStayOurs) {
  brask::testing::TempDir dir;
  // A descriptor this process holds open without close-on-exec.
  int fd = ::open((dir / "ours").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  int high = ::dup2(fd, 57);
  ASSERT_EQ(high, 57);
  Collected collected;
  auto run =
      sh("cat; if [ -e /proc/$$/fd/57 ]; then echo inherited; else echo closed; fi", collected);
  ::close(high);
  ::close(fd);
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(collected.out, "closed\n") << "cat read nothing from /dev/null";
}

// A child left to run beside the launcher: both outputs in one pipe (or nowhere), nothing to
// read, none of our descriptors, a session of its own, found on PATH.
TEST(SpawnChild, OnePipeNoDescriptorsOfOursAndASessionOfItsOwn) {
  brask::testing::TempDir dir;
  int fd = ::open((dir / "ours").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 57), 57);
  auto child = spawn_child({"sh", "-c",
                            "cat; echo out; echo err >&2; [ -e /proc/$$/fd/57 ] && echo inherited; "
                            "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo leader"},
                           {.search_path = true, .new_session = true, .pipe_output = true});
  ::close(57);
  ::close(fd);
  ASSERT_TRUE(child) << child.error();
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = ::read(child->output, buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(child->output);
  int status = 0;
  ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
  EXPECT_EQ(output, "out\nerr\nleader\n") << "the session's id is the child's own";

  auto quiet = spawn_child({"/bin/sh", "-c", "echo nowhere"}, {});
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->output, -1);
  ASSERT_EQ(::waitpid(quiet->pid, &status, 0), quiet->pid);
  EXPECT_EQ(spawn_child({"no-such-program-anywhere"}, {.search_path = true}).error(),
            "No such file or directory (os error 2)");
}

// Waits for a child started with `spawn_child` and returns its wait status.
int reap_spawned(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The output file keeps what a child wrote, both outputs in order, and gives back its end from a
// whole line.
TEST(SpawnChild, AnOutputFileGivesBackTheEndOfWhatWasWritten) {
  struct Case {
    std::string script;
    std::size_t most;
    std::string tail;
  } cases[] = {
      {"echo out; echo err >&2; echo out", 100, "out\nerr\nout\n"},
      {"printf 'a\\nb\\nc\\n'", 4, "b\nc\n"},
      {"printf 'a\\nb\\nc\\n'", 3, "c\n"},
      {"printf 'abcdef'", 3, "def"},
      {"printf 'ab\\ncdef'", 3, "def"},
      {"true", 10, ""},
  };
  for (const auto& c : cases) {
    auto child = spawn_child({"/bin/sh", "-c", c.script}, {.file_output = true});
    ASSERT_TRUE(child) << child.error();
    int status = reap_spawned(child->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.script;
    EXPECT_EQ(written_tail(child->output, c.most), c.tail) << c.script << " / " << c.most;
    ::close(child->output);
  }
}

// A child printing without end fills the file and then meets write errors, as on a full disk:
// it goes on running and ends by itself, and the file takes no more memory than its size.
TEST(SpawnChild, AnOutputFileNeverGrowsPastItsSize) {
  auto child = spawn_child({"/bin/sh", "-c", "head -c 3000000 /dev/zero"}, {.file_output = true});
  ASSERT_TRUE(child) << child.error();
  int status = reap_spawned(child->pid);
  EXPECT_TRUE(WIFEXITED(status)) << "not ended by a signal: " << status;
  EXPECT_EQ(::lseek(child->output, 0, SEEK_CUR), static_cast<off_t>(kChildOutputFileSize));
  struct stat info {};
  ASSERT_EQ(::fstat(child->output, &info), 0);
  EXPECT_EQ(info.st_size, static_cast<off_t>(kChildOutputFileSize));
  ::close(child->output);
}

TEST(WaitForExit, EndsWithTheChildItsTimeOrTheStop) {
  struct Case {
    std::string script;
    std::chrono::milliseconds timeout;
    bool stopped;
    std::optional<int> exit_code;  // none: still running when the wait ended
  } cases[] = {
      {"exit 3", std::chrono::minutes(1), false, 3},
      // A program it started holds nothing up: the wait is for the child's own end.
      {"sleep 600 & exit 0", std::chrono::minutes(1), false, 0},
      {"sleep 600", std::chrono::milliseconds(100), false, std::nullopt},
      {"sleep 600", std::chrono::minutes(1), true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto child = spawn_child({"/bin/sh", "-c", c.script}, {.pipe_output = true});
    ASSERT_TRUE(child) << child.error();
    std::stop_source stop;
    if (c.stopped) stop.request_stop();
    auto started = Clock::now();
    auto status = wait_for_exit(child->pid, c.timeout, stop.get_token());
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30)) << c.script;
    if (c.exit_code) {
      ASSERT_TRUE(status) << c.script;
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == *c.exit_code) << c.script;
      EXPECT_FALSE(fs::exists("/proc/" + std::to_string(child->pid))) << "reaped: " << c.script;
    } else {
      EXPECT_FALSE(status) << c.script;
      ::kill(child->pid, SIGKILL);
      reap_spawned(child->pid);
    }
    ::kill(-child->pid, SIGKILL);  // what it started
    ::close(child->output);
  }
}

// Children left to run are reaped as each ends, by one thread for all of them that is gone once
// they all are.
TEST(SpawnDetached, OneReaperForAllAndNothingLeftOnceTheyEnd) {
  brask::testing::TempDir dir;
  const auto before = brask::testing::thread_count();
  const std::string script =
      "echo $$ > \"$1/$2.tmp\"; mv \"$1/$2.tmp\" \"$1/$2\"; "
      "while [ -d \"$1\" ] && [ ! -e \"$1/end-$2\" ]; do sleep 0.02; done";
  const std::vector<std::string> names = {"a", "b", "c"};
  for (const auto& name : names) {
    ASSERT_TRUE(spawn_detached({"/bin/sh", "-c", script, "sh", dir.path().string(), name}, {}));
  }
  std::vector<pid_t> pids;
  for (const auto& name : names) {
    ASSERT_TRUE(brask::testing::eventually([&] { return fs::exists(dir / name); }));
    pids.push_back(std::stoi(brask::testing::read_text(dir / name)));
  }
  EXPECT_LE(brask::testing::thread_count(), before + 1) << "one thread watches every child";
  auto reaped = [](pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); };
  // The first ends while the others still run, then the others.
  brask::testing::write_text(dir / "end-a", "");
  EXPECT_TRUE(brask::testing::eventually([&] { return reaped(pids[0]); }));
  EXPECT_FALSE(reaped(pids[1]));
  brask::testing::write_text(dir / "end-b", "");
  brask::testing::write_text(dir / "end-c", "");
  EXPECT_TRUE(brask::testing::eventually([&] { return reaped(pids[1]) && reaped(pids[2]); }));
  EXPECT_TRUE(brask::testing::eventually([&] { return brask::testing::thread_count() <= before; }));
}

TEST(RunChild, StopAndTimeoutKillTheWholeGroup) {
  brask::testing::TempDir dir;
  auto pid_file = dir / "pid";
  std::stop_source stop;
  Collected collected;
  std::jthread stopper([&] {
    brask::testing::eventually([&] { return fs::exists(pid_file); });
    stop.request_stop();
  });
  auto started = Clock::now();
  auto run =
      sh("sleep 600 & echo $! > " + pid_file.string() + "; wait", collected, {}, stop.get_token());
  EXPECT_EQ(run.end, ChildRun::End::stopped);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  auto grandchild = std::stoi(brask::testing::read_text(pid_file));
  EXPECT_TRUE(brask::testing::eventually([&] { return not_running(grandchild); }))
      << "what the child started is killed with it";

  Collected endless;
  ChildOptions limited;
  limited.timeout = std::chrono::milliseconds(200);
  run = sh("while :; do echo tick; done", endless, limited);
  EXPECT_EQ(run.end, ChildRun::End::timed_out);
  EXPECT_FALSE(endless.out.empty());
}

TEST(LineSplitter, LinesAcrossPiecesCappedAndTheLastWithoutLineFeed) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      {{"a\nb", "c\n\nd"}, {"a", "bc", "", "d"}},
      {{"0123456789\nxy"}, {"01234", "xy"}},
      {{"012", "345", "67\n", "z\n"}, {"01234", "z"}},
      {{"done\n"}, {"done"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    LineSplitter splitter(5);
    std::vector<std::string> lines;
    auto take = [&](std::string_view line) { lines.emplace_back(line); };
    for (const auto& piece : c.pieces) splitter.feed(piece, take);
    splitter.finish(take);
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.pieces);
  }
}

}  // namespace
}  // namespace brask::shared
