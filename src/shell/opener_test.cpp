#include "shell/opener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stop_token>

#include "shell/asset_scope.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::shell {
namespace {

const std::vector<std::string> kPatterns = {"mailto:*", "tel:*", "http://*", "https://*"};

TEST(Opener, OnlyTheFourKindsOfUrlAreOpened) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://modrinth.com/mod/x", true},
      {"http://a.test", true},
      {"mailto:a@b.test", true},
      {"tel:+123", true},
      {"ftp://files.test/a", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://upper.test", false},
      {"https://a.test/ b", false},
      {"-https://a.test", false},
      {"", false},
  };
  Opener opener(kPatterns, "/nowhere");
  for (const auto& c : cases) EXPECT_EQ(opener.url_allowed(c.url), c.allowed) << c.url;
  EXPECT_EQ(opener.open_url("ftp://files.test/a", std::nullopt).error(),
            "Not allowed to open the URL ftp://files.test/a: only URLs matching mailto:*, tel:*, "
            "http://*, https://* are opened");
  EXPECT_EQ(opener.open_url("https://a.test", "/bin/sh").error(),
            "Not allowed to open with the program /bin/sh");
}

TEST(Opener, PathsOutsideTheDataFolderAreRefused) {
  testing::TempDir dir;
  auto root = dir / "root";
  std::filesystem::create_directories(root / "logs");
  std::filesystem::create_directory_symlink("/etc", root / "escape");
  Opener opener(kPatterns, root, "/nonexistent-opener");
  auto refusal = [&](const std::string& p) {
    return "Not allowed to open the path " + p + ": only files inside the data folder " +
           root.string() + " are opened";
  };
  for (std::string p : {std::string("/etc"), (root / ".." / "x").string(),
                        (root / "escape").string(), std::string("logs"), std::string("")}) {
    EXPECT_EQ(opener.open_path(p, std::nullopt).error(), refusal(p)) << p;
  }
  EXPECT_EQ(opener.reveal({(root / "logs").string(), "/etc/passwd"}).error(),
            refusal("/etc/passwd"));
  EXPECT_EQ(opener.open_path((root / "missing").string(), std::nullopt).error(),
            "No such file or directory (os error 2)");
  // Inside the folder the opener program is started (here one that does not exist).
  EXPECT_EQ(opener.open_path((root / "logs").string(), std::nullopt).error(),
            "Could not start /nonexistent-opener: No such file or directory (os error 2)");
}

TEST(Opener, OpensWithTheDesktopHandlerAsOneArgument) {
  testing::TempDir dir;
  auto script = dir / "open.sh";
  testing::write_text(script,
                      "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.tmp\"\n"
                      "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  Opener opener(kPatterns, dir.path(), script.string());
  std::string url = "https://a.test/?q=1&r=$(id);x|y`z`";
  ASSERT_TRUE(opener.open_url(url, std::nullopt));
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(dir / "args"); }));
  EXPECT_EQ(testing::read_text(dir / "args"), "1\n" + url + "\n");
}

// The opened program gets none of the launcher's descriptors: neither a file it holds open
// without close-on-exec nor its standard streams (in headless mode standard output is the
// protocol).
TEST(Opener, TheOpenedProgramHoldsNoneOfOurDescriptors) {
  testing::TempDir dir;
  int fd = ::open((dir / "ours").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 57), 57);
  auto script = dir / "open.sh";
  testing::write_text(script,
                      "#!/bin/sh\nout=\"$(dirname \"$0\")\"\n"
                      "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink $f)\"; done "
                      "> \"$out/fds.tmp\"\n"
                      "mv \"$out/fds.tmp\" \"$out/fds\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  Opener opener(kPatterns, dir.path(), script.string());
  auto opened = opener.open_url("https://a.test", std::nullopt);
  ::close(57);
  ::close(fd);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(dir / "fds"); }));
  auto listed = "\n" + testing::read_text(dir / "fds");
  EXPECT_EQ(listed.find("\n57 "), std::string::npos) << listed;
  EXPECT_EQ(listed.find((dir / "ours").string()), std::string::npos) << listed;
  EXPECT_NE(listed.find("\n0 /dev/null\n"), std::string::npos) << listed;
  // Its outputs go to a file of its own (its words when it fails), never to ours.
  for (int ours : {1, 2}) {
    auto stream = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(ours));
    EXPECT_EQ(listed.find("\n1 " + stream.string() + "\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("\n2 " + stream.string() + "\n"), std::string::npos) << listed;
  }
  EXPECT_NE(listed.find("\n2 /memfd:"), std::string::npos) << listed;
}

// A handler as a script in `dir` with the given body; its path.
std::filesystem::path handler_script(const testing::TempDir& dir, const std::string& name,
                                     const std::string& body) {
  auto script = dir / name;
  testing::write_text(script, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// A verdict that the programs ending by themselves never reach, on however busy a machine.
constexpr std::chrono::milliseconds kLongVerdict = std::chrono::minutes(1);

// The opener's answer is the program's verdict: a handler that finds no program for the URL
// fails with its own words; one still running after the wait is the opened program itself.
TEST(Opener, AnswersWithTheOpenedProgramsVerdict) {
  testing::TempDir dir;
  struct Case {
    std::string body;
    std::optional<std::string> failure;
    std::chrono::milliseconds verdict = kLongVerdict;
    bool stopped = false;  // the launcher exits while it waits
  } cases[] = {
      {"exit 0", std::nullopt},
      {"echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 4",
       "xdg-open: no method available for opening 'https://a.test'"},
      {"echo partial; echo 'gio: no handler' >&2; exit 3", "partial\ngio: no handler"},
      {"printf 'not \\377 text\\n' >&2; exit 1", "not \xEF\xBF\xBD text"},
      {"exit 4", "{program} exited with status 4"},
      {"kill -9 $$", "{program} ended by signal 9"},
      // Started a browser in the foreground: still running after the wait, it counts as opened.
      // It ends once released, or once the test's folder is gone.
      {"here=\"$(dirname \"$0\")\"\n"
       "while [ -d \"$here\" ] && [ ! -e \"$here/release\" ]; do sleep 0.02; done; exit 4",
       std::nullopt, std::chrono::milliseconds(300)},
      {"here=\"$(dirname \"$0\")\"\n"
       "while [ -d \"$here\" ] && [ ! -e \"$here/release\" ]; do sleep 0.02; done; exit 4",
       std::nullopt, kLongVerdict, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto script = handler_script(dir, "open-" + std::to_string(++n) + ".sh", c.body);
    std::stop_source exit;
    if (c.stopped) exit.request_stop();
    Opener opener(kPatterns, dir.path(), script.string(),
                  opened_program_starter(c.verdict, exit.get_token()));
    auto started = std::chrono::steady_clock::now();
    auto opened = opener.open_url("https://a.test", std::nullopt);
    if (!c.failure) {
      EXPECT_TRUE(opened) << c.body << ": " << opened.error();
      EXPECT_LT(std::chrono::steady_clock::now() - started, kLongVerdict / 2) << c.body;
      continue;
    }
    ASSERT_FALSE(opened) << c.body;
    auto expected = *c.failure;
    if (auto at = expected.find("{program}"); at != std::string::npos) {
      expected.replace(at, 9, script.string());
    }
    EXPECT_EQ(opened.error(), expected) << c.body;
  }
  testing::write_text(dir / "release", "");
}

// A handler that prints much before failing is answered with its last lines, where it says
// why, from a whole line and bounded.
TEST(Opener, AChattyHandlerIsAnsweredWithItsLastLines) {
  testing::TempDir dir;
  auto script =
      handler_script(dir, "open.sh",
                     "i=0; while [ $i -lt 3000 ]; do echo \"progress line $i\"; i=$((i+1)); done\n"
                     "echo 'gio: no application is registered for the URL' >&2; exit 2");
  Opener opener(kPatterns, dir.path(), script.string(), opened_program_starter(kLongVerdict));
  auto opened = opener.open_url("https://a.test", std::nullopt);
  ASSERT_FALSE(opened);
  const auto& text = opened.error();
  EXPECT_LE(text.size(), 4096u);
  ASSERT_TRUE(text.ends_with("\nprogress line 2999\ngio: no application is registered for the URL"))
      << text;
  // Whole lines that follow each other up to the last one.
  std::istringstream lines(text);
  std::string line;
  std::vector<int> numbers;
  while (std::getline(lines, line) && line.starts_with("progress line ")) {
    numbers.push_back(std::stoi(line.substr(14)));
    EXPECT_EQ(line, "progress line " + std::to_string(numbers.back()));
  }
  ASSERT_GT(numbers.size(), 100u);
  for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

// A desktop's handler starts the application with its own outputs and ends: the application
// prints on after its handler is gone, and the launcher keeps no thread nor zombie for either.
TEST(Opener, WhatTheHandlerLeavesRunningOutlivesItAndNothingLingers) {
  testing::TempDir dir;
  auto script = handler_script(
      dir, "open.sh",
      "here=\"$(dirname \"$0\")\"\necho $$ >> \"$here/handlers\"\n"
      // The application it starts, which prints only once the test says so.
      "(while [ -d \"$here\" ] && [ ! -e \"$here/speak\" ]; do sleep 0.02; done\n"
      " echo 'Gtk-WARNING: cannot open display' >&2; echo 'opened'; touch \"$here/alive-$$\") &\n"
      // Asked to stay, the handler runs in the foreground until released.
      "[ \"$1\" = https://a.test/stay ] || exit 0\n"
      "while [ -d \"$here\" ] && [ ! -e \"$here/release\" ]; do sleep 0.02; done");
  const auto before = testing::thread_count();
  Opener quick(kPatterns, dir.path(), script.string(), opened_program_starter(kLongVerdict));
  Opener staying(kPatterns, dir.path(), script.string(),
                 opened_program_starter(std::chrono::milliseconds(300)));
  ASSERT_TRUE(quick.open_url("https://a.test/quick", std::nullopt));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(staying.open_url("https://a.test/stay", std::nullopt));
  EXPECT_LE(testing::thread_count(), before + 1) << "one thread watches every handler left running";

  testing::write_text(dir / "release", "");
  std::vector<std::string> handlers;
  ASSERT_TRUE(testing::eventually([&] {
    handlers.clear();
    std::istringstream listed(testing::read_text(dir / "handlers"));
    for (std::string pid; std::getline(listed, pid);) handlers.push_back(pid);
    return handlers.size() == 4;
  }));
  // Each handler is reaped on its own end, while the application it started still holds its
  // output.
  EXPECT_TRUE(testing::eventually([&] {
    return std::ranges::none_of(
        handlers, [](const auto& pid) { return std::filesystem::exists("/proc/" + pid); });
  }));
  testing::write_text(dir / "speak", "");
  for (const auto& pid : handlers) {
    EXPECT_TRUE(testing::eventually([&] {
      return std::filesystem::exists(dir / ("alive-" + pid));
    })) << "the application of handler "
        << pid << " outlives its lines";
  }
  EXPECT_TRUE(testing::eventually([&] { return testing::thread_count() <= before; }));
}

TEST(AssetScope, ServesTheDataFolderAndPickedFilesOnly) {
  testing::TempDir dir;
  auto root = dir / "root";
  std::filesystem::create_directories(root / "instances");
  std::filesystem::create_directory_symlink(dir.path(), root / "up");
  testing::write_text(dir / "picked.png", "png");
  AssetScope scope(root);
  EXPECT_TRUE(scope.allows(root / "instances" / "a" / "background"));
  EXPECT_FALSE(scope.allows(root / ".." / "picked.png"));
  EXPECT_FALSE(scope.allows(root / "up" / "picked.png"));
  EXPECT_FALSE(scope.allows("instances/a"));
  EXPECT_FALSE(scope.allows(dir / "picked.png"));
  scope.allow_picked(dir / "picked.png");
  EXPECT_TRUE(scope.allows(dir / "picked.png"));
  EXPECT_FALSE(scope.allows(dir / "other.png"));
}

// What the transports serve: opened once, below the folder the scope names; a link is decided
// by what it leads to.
TEST(AssetScope, OpensPlainFilesBelowItsFolders) {
  testing::TempDir dir;
  auto root = dir / "root";
  std::filesystem::create_directories(root / "instances" / "a");
  std::filesystem::create_directories(dir / "album");
  testing::write_text(root / "instances" / "a" / "bg.png", "bg");
  testing::write_text(dir / "picked.png", "picked");
  testing::write_text(dir / "album" / "one.png", "one");
  std::filesystem::create_directory_symlink(dir.path(), root / "up");
  std::filesystem::create_symlink(root / "instances" / "a" / "bg.png", root / "bg-link.png");
  AssetScope scope(root);
  scope.allow_picked(dir / "picked.png");
  scope.allow_picked(dir / "album");
  struct Case {
    std::filesystem::path path;
    std::string content;  // empty when refused
    AssetRefusal refusal;
  } cases[] = {
      {root / "instances" / "a" / "bg.png", "bg", {}},
      {dir / "picked.png", "picked", {}},
      {dir / "album" / "one.png", "one", {}},
      // Pictures both, through a linked folder and a linked file.
      {root / "up" / "picked.png", "picked", {}},
      {root / "bg-link.png", "bg", {}},
      {root / "up" / "missing.png", "", AssetRefusal::not_found},
      {root / "instances", "", AssetRefusal::not_found},
      {root / "missing.png", "", AssetRefusal::not_found},
      {root / ".." / "picked.png", "", AssetRefusal::outside},
      {root / "instances" / ".." / ".." / "picked.png", "", AssetRefusal::outside},
      {dir / "other.png", "", AssetRefusal::outside},
      {"instances/a/bg.png", "", AssetRefusal::outside},
  };
  for (const auto& c : cases) {
    auto fd = scope.open(c.path);
    if (c.content.empty()) {
      ASSERT_FALSE(fd) << c.path;
      EXPECT_EQ(fd.error(), c.refusal) << c.path;
      continue;
    }
    ASSERT_TRUE(fd) << c.path;
    std::string got(16, '\0');
    got.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(*fd, got.data(), got.size()))));
    ::close(*fd);
    EXPECT_EQ(got, c.content) << c.path;
  }
}

TEST(AssetScope, AssetUrlPathsDecodeToAbsolutePaths) {
  EXPECT_EQ(asset_path("/%2Fhome%2Fa%20b%2Fbg.png"), std::filesystem::path("/home/a b/bg.png"));
  EXPECT_EQ(asset_path("/%2Fmusic%2Fx.mp3?t=123"), std::filesystem::path("/music/x.mp3"));
  for (auto bad : {"", "/", "/relative%2Fx", "/%2Fa%00b", "/%2Fa%2", "/%zz", "no-slash"}) {
    EXPECT_FALSE(asset_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace brask::shell
