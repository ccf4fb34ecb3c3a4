#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brask::testing {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program with the given environment (entries replace or, with nullopt, remove the
// parent's), feeds `input` to its standard input and closes it, and collects both outputs.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::string& input);

// The launcher binary under test (from the environment CTest sets).
std::string launcher_binary();

}  // namespace brask::testing
