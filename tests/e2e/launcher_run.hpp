#pragma once

// The real launcher binary driven through --headless with a temporary HOME.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace brask::testing {

struct Run {
  ProcessResult result;
  std::vector<Json> protocol;     // lines starting with '{'
  std::vector<std::string> logs;  // lines starting with '['
  // What the beat analysis prints besides: the result code ("code=0"); its beat list starts
  // with '[' and counts among the logs.
  std::vector<std::string> plain;

  const Json* answer(int id) const;
  // The value of a successful answer; a test failure (and null) for a rejection or none.
  const Json& value(int id) const;
  // The error of a rejected answer; a test failure (and null) otherwise.
  Json error(int id) const;
  // How many log lines end with `suffix`.
  size_t log_count(std::string_view suffix) const;
  // The jobs of a channel's messages, each once in the order first seen.
  std::vector<std::string> jobs(int channel) const;
};

// Sorts a launcher's output into protocol lines and log lines.
Run read_run(ProcessResult result);

// Sorts the output of a launcher run as a `ChildProcess` that has ended (exit code 0).
Run read_run(const ChildProcess& launcher);

// Waits up to `timeout` for the answer of call `id` on the launcher's standard output.
bool wait_for_answer(ChildProcess& launcher, int id,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Sends call `id` of `command` and waits up to a minute for its answer line, which it returns
// (null, and a test failure, when none came).
Json call_and_wait(ChildProcess& launcher, int id, std::string_view command,
                   const Json& args = Json::object());

// Runs the launcher with HOME and TMPDIR inside `dir`, feeding `input` (one call per line).
Run run_launcher(const TempDir& dir, const std::string& input,
                 std::map<std::string, std::optional<std::string>> env = {});

// One input line: {"id": id, "cmd": "plugin:<plugin>|<command>", "args": args}.
std::string call_line(int id, std::string_view command, const Json& args = Json::object());

// "plugin:account|<name>": the account plugin's commands, which several tests call.
std::string account_command(std::string_view name);

}  // namespace brask::testing
