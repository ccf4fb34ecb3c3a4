#include "shell/opener.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <thread>

#include "shared/child_process.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"

namespace brask::shell {
namespace {

std::expected<void, std::string> refuse_with(const std::optional<std::string>& with) {
  // Naming the program would let the page start any program on the machine.
  if (with) return std::unexpected(fmt::format("Not allowed to open with the program {}", *with));
  return {};
}

// What an opened program prints is kept up to this much: its reason for failing comes first.
constexpr std::size_t kOpenedProgramTextCap = 4096;

// Reads what the program's pipe holds now into `text`, up to the cap (the rest is dropped).
// False once the pipe has ended.
bool read_opened_output(int fd, std::string& text) {
  std::array<char, 4096> buffer{};
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      auto room = kOpenedProgramTextCap - std::min(kOpenedProgramTextCap, text.size());
      text.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
}

// A program that counts as opened runs on beside the launcher: what it still prints is read and
// dropped, since a pipe closed under it would end it at its next line, and it is reaped when it
// ends, so it never lingers as a zombie.
void leave_running(pid_t pid, int fd) {
  auto drain_and_reap = [pid, fd] {
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      std::array<char, 4096> buffer{};
      while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
      }
      ::close(fd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  try {
    std::thread(drain_and_reap).detach();
  } catch (const std::system_error&) {
    // Without a thread the program still runs; its output ends with the launcher.
  }
}

// The failure of a program that ended unsuccessfully: its own words, else how it ended.
std::string opened_program_failure(const std::string& program, int status, std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty()) return text;
  if (WIFSIGNALED(status)) {
    return fmt::format("{} ended by signal {}", program, WTERMSIG(status));
  }
  return fmt::format("{} exited with status {}", program, WEXITSTATUS(status));
}

std::expected<void, std::string> run_opened_program(const std::vector<std::string>& argv,
                                                    std::chrono::milliseconds verdict) {
  using Clock = std::chrono::steady_clock;
  auto started =
      shared::spawn_child(argv, {.search_path = true, .new_session = true, .pipe_output = true});
  if (!started) return std::unexpected(std::move(started.error()));
  const pid_t pid = started->pid;
  int fd = started->output;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string text;
  const auto deadline = Clock::now() + verdict;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // What it wrote is in the pipe now; a program it left running is not waited for.
      if (fd >= 0) read_opened_output(fd, text);
      if (fd >= 0) ::close(fd);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return std::unexpected(opened_program_failure(argv.front(), status, std::move(text)));
    }
    if (done < 0 && errno != EINTR) {
      // Reaped elsewhere: it was started, and nothing tells how it ended.
      if (fd >= 0) ::close(fd);
      return {};
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      leave_running(pid, fd);
      return {};
    }
    // The pipe wakes the wait when the program prints or ends; its exit is looked for at least
    // this often, as a program it started may hold the pipe open after it.
    auto round = std::min(left, std::chrono::milliseconds(fd >= 0 ? 20 : 5));
    pollfd watched{fd, POLLIN, 0};
    if (::poll(fd >= 0 ? &watched : nullptr, fd >= 0 ? 1 : 0, static_cast<int>(round.count())) >
            0 &&
        !read_opened_output(fd, text)) {
      ::close(fd);
      fd = -1;
    }
  }
}

}  // namespace

std::expected<void, std::string> start_opened_program(const std::vector<std::string>& argv) {
  return run_opened_program(argv, kOpenedProgramVerdict);
}

Spawner opened_program_starter(std::chrono::milliseconds verdict) {
  return
      [verdict](const std::vector<std::string>& argv) { return run_opened_program(argv, verdict); };
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point: linear enough for the short patterns here.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Opener::Opener(std::vector<std::string> url_patterns, std::filesystem::path root,
               std::string program, Spawner spawn)
    : patterns_(std::move(url_patterns)),
      root_(std::move(root)),
      program_(std::move(program)),
      spawn_(std::move(spawn)) {}

bool Opener::url_allowed(const std::string& url) const {
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  for (const auto& pattern : patterns_) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

std::expected<void, std::string> Opener::open_url(const std::string& url,
                                                  const std::optional<std::string>& with) const {
  if (auto w = refuse_with(with); !w) return w;
  if (!url_allowed(url)) {
    std::string allowed;
    for (const auto& p : patterns_) allowed += (allowed.empty() ? "" : ", ") + p;
    return std::unexpected(fmt::format(
        "Not allowed to open the URL {}: only URLs matching {} are opened", url, allowed));
  }
  return spawn_({program_, url});
}

std::expected<std::filesystem::path, std::string> Opener::checked_path(
    const std::string& path) const {
  std::filesystem::path p(path);
  if (path.empty() || path.find('\0') != std::string::npos || !p.is_absolute() ||
      !shared::is_within(root_, p)) {
    return std::unexpected(fmt::format(
        "Not allowed to open the path {}: only files inside the data folder {} are opened", path,
        root_.string()));
  }
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) {
    return std::unexpected(shared::os_error_text(
        ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  return p;
}

std::expected<void, std::string> Opener::open_path(const std::string& path,
                                                   const std::optional<std::string>& with) const {
  if (auto w = refuse_with(with); !w) return w;
  auto checked = checked_path(path);
  if (!checked) return std::unexpected(checked.error());
  return spawn_({program_, checked->string()});
}

std::expected<void, std::string> Opener::reveal(
    const std::vector<std::filesystem::path>& paths) const {
  if (paths.empty()) return std::unexpected(std::string("No path to reveal"));
  std::filesystem::path first;
  for (const auto& path : paths) {
    auto checked = checked_path(path.string());
    if (!checked) return std::unexpected(checked.error());
    if (first.empty()) first = *checked;
  }
  return spawn_({program_, first.parent_path().string()});
}

Plugin make_opener_service() {
  // Runs `act` on the managed `Opener` and turns its outcome into the answer.
  auto with_opener = [](Context& ctx, auto act) -> Answer {
    const auto* opener = ctx.app.try_state<Opener>();
    if (!opener) return std::unexpected(Json("The opener is not set up"));
    auto done = act(*opener);
    if (!done) return std::unexpected(Json(done.error()));
    return Json();
  };
  // Each waits for the opened program's verdict: on the blocking pool, never on the thread that
  // reads requests or the window's main thread.
  Plugin plugin;
  plugin.name = "opener";
  plugin.commands = {
      {"open_url", Command::Mode::blocking,
       [with_opener](Context& ctx, const Args& args) -> Answer {
         auto url = args.required<std::string>("url");
         auto with = args.optional<std::string>("with");
         return with_opener(ctx, [&](const Opener& o) { return o.open_url(url, with); });
       }},
      {"open_path", Command::Mode::blocking,
       [with_opener](Context& ctx, const Args& args) -> Answer {
         auto path = args.required<std::filesystem::path>("path");
         auto with = args.optional<std::string>("with");
         return with_opener(ctx, [&](const Opener& o) { return o.open_path(path.string(), with); });
       }},
      {"reveal_item_in_dir", Command::Mode::blocking,
       [with_opener](Context& ctx, const Args& args) -> Answer {
         auto paths = args.required<std::vector<std::filesystem::path>>("paths");
         return with_opener(ctx, [&](const Opener& o) { return o.reveal(paths); });
       }},
  };
  return plugin;
}

}  // namespace brask::shell
