#include "shell/opener.hpp"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

#include "shared/child_process.hpp"
#include "shared/files.hpp"
#include "shared/paths.hpp"
#include "shared/utf8.hpp"

namespace brask::shell {
namespace {

std::expected<void, std::string> refuse_with(const std::optional<std::string>& with) {
  // Naming the program would let the page start any program on the machine.
  if (with) return std::unexpected(fmt::format("Not allowed to open with the program {}", *with));
  return {};
}

// What an opened program printed is kept up to this much: its end, where programs say why.
constexpr std::size_t kOpenedProgramTextCap = 4096;

// The failure of a program that ended unsuccessfully: its own last words, else how it ended.
std::string opened_program_failure(const std::string& program, int status, int output) {
  std::string text = shared::utf8_lossy(shared::written_tail(output, kOpenedProgramTextCap));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty()) return text;
  if (WIFSIGNALED(status)) {
    return fmt::format("{} ended by signal {}", program, WTERMSIG(status));
  }
  return fmt::format("{} exited with status {}", program, WEXITSTATUS(status));
}

// The program prints into a file rather than a pipe: what it leaves running (the browser a
// desktop's handler starts with its own outputs) writes on into it after the verdict, and after
// the launcher has ended, where a closed pipe would end it at its next line.
std::expected<void, std::string> run_opened_program(const std::vector<std::string>& argv,
                                                    std::chrono::milliseconds verdict,
                                                    const std::stop_token& stop) {
  auto started =
      shared::spawn_child(argv, {.search_path = true, .new_session = true, .file_output = true});
  if (!started) {
    return std::unexpected(fmt::format(
        "Could not start {}: {}", argv.empty() ? std::string() : argv.front(), started.error()));
  }
  std::expected<void, std::string> opened;
  // The handler is reaped on its own end, whoever still holds its output; one still running
  // after the wait (or at the launcher's exit) is the opened program itself.
  if (auto status = shared::wait_for_exit(started->pid, verdict, stop); !status) {
    shared::reap_when_ended(started->pid);
  } else if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    opened = std::unexpected(opened_program_failure(argv.front(), *status, started->output));
  }
  ::close(started->output);
  return opened;
}

}  // namespace

std::expected<void, std::string> start_opened_program(const std::vector<std::string>& argv) {
  return run_opened_program(argv, kOpenedProgramVerdict, {});
}

Spawner opened_program_starter(std::chrono::milliseconds verdict, std::stop_token stop) {
  return [verdict, stop = std::move(stop)](const std::vector<std::string>& argv) {
    return run_opened_program(argv, verdict, stop);
  };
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
