/*
 * Runs the launcher with --headless and sorts each line of its standard output into JSON protocol
 * lines, "code=" result lines or '[' log lines, then looks those lines up by call id or channel.
 * Both read_run overloads and run_launcher end in the one string sorter. wait_for_answer and
 * call_and_wait spot an answer by its text prefix, so they match only when the launcher prints
 * "id" as the first key with no space after the colon.
 */
#include "launcher_run.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace brask::testing {

// Linear scan that returns the first protocol line whose "id" equals `id`; event and channel lines
// without an id are skipped, and nullptr means no answer came.
const Json* Run::answer(int id) const {
  for (const auto& p : protocol) {
    if (p.contains("id") && p["id"] == id) return &p;
  }
  return nullptr;
}

const Json& Run::value(int id) const {
  // A static null lets the method still return a reference when no answer exists.
  static const Json kMissing;
  const Json* a = answer(id);
  EXPECT_TRUE(a) << "no answer " << id << "\n" << result.err;
  if (!a) return kMissing;
  EXPECT_TRUE((*a)["ok"].get<bool>()) << a->dump();
  return (*a)["value"];
}

Json Run::error(int id) const {
  const Json* a = answer(id);
  EXPECT_TRUE(a && !(*a)["ok"].get<bool>()) << (a ? a->dump() : "no answer");
  return a ? (*a)["error"] : Json();
}

size_t Run::log_count(std::string_view suffix) const {
  size_t n = 0;
  // The bool from ends_with adds 0 or 1, so this counts matching lines.
  for (const auto& l : logs) n += l.ends_with(suffix);
  return n;
}

std::vector<std::string> Run::jobs(int channel) const {
  std::vector<std::string> out;
  for (const auto& line : protocol) {
    if (!line.contains("channel") || line["channel"] != channel) continue;
    // Every line on the channel is taken to carry a message with a "job" string.
    std::string job = line["message"]["job"];
    // Only a repeat of the job just added is dropped, so Prepare, Prepare, SaveAccount yields
    // Prepare, SaveAccount.
    if (out.empty() || out.back() != job) out.push_back(job);
  }
  return out;
}

Run read_run(ProcessResult result) {
  Run run;
  run.result = std::move(result);
  std::istringstream out(run.result.out);
  std::string line;
  while (std::getline(out, line)) {
    // Sorting order: '{' is protocol, "code=" is plain, and anything else fails the test unless it
    // starts with '[', yet is still kept among the logs.
    if (line.starts_with("{")) {
      run.protocol.push_back(Json::parse(line));
    } else if (line.starts_with("code=")) {
      run.plain.push_back(line);
    } else {
      EXPECT_TRUE(line.starts_with("[")) << "stray output line: " << line;
      run.logs.push_back(line);
    }
  }
  return run;
}

Run run_launcher(const TempDir& dir, const std::string& input,
                 std::map<std::string, std::optional<std::string>> env) {
  // emplace never overwrites, so entries the caller passed in `env` win over the launcher_env
  // defaults.
  for (auto& [key, value] : launcher_env(dir.path())) env.emplace(key, value);
  return read_run(run_process({launcher_binary(), "--headless"}, env, input));
}

Run read_run(const ChildProcess& launcher) {
  std::string out;
  for (const auto& line : launcher.out_lines()) out += line + "\n";
  // The exit code is recorded as 0 here because the ChildProcess's own code is not read.
  return read_run({0, out, launcher.err()});
}

bool wait_for_answer(ChildProcess& launcher, int id, std::chrono::milliseconds timeout) {
  auto head = "{\"id\":" + std::to_string(id) + ",";
  return launcher
      .wait_for_line([&](const std::string& line) { return line.starts_with(head); }, timeout)
      .has_value();
}

Json call_and_wait(ChildProcess& launcher, int id, std::string_view command, const Json& args) {
  launcher.write(call_line(id, command, args));
  auto head = "{\"id\":" + std::to_string(id) + ",";
  auto line = launcher.wait_for_line([&](const std::string& l) { return l.starts_with(head); },
                                     std::chrono::seconds(60));
  EXPECT_TRUE(line) << launcher.err();
  return line ? Json::parse(*line) : Json();
}

std::string call_line(int id, std::string_view command, const Json& args) {
  Json call = Json::object();
  call["id"] = id;
  call["cmd"] = command;
  call["args"] = args;
  // The trailing newline ends the call, since the launcher reads one call per line.
  return call.dump() + "\n";
}

std::string account_command(std::string_view name) { return "plugin:account|" + std::string(name); }

}  // namespace brask::testing
