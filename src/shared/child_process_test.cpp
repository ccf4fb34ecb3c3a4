// Children run to their end with their output streamed, their exit code, their own descriptors
// only, and a stop that ends the whole process group at once.
#include "shared/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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
