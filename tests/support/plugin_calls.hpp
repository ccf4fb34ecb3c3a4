#pragma once

// Calls of one plugin's commands in a command test, by their bare names (see
// `CommandHarness::value` and `error` for the checks).

#include <string>
#include <utility>

#include "support/command_harness.hpp"

namespace brask::testing {

class PluginCalls {
 public:
  PluginCalls(CommandHarness& harness, std::string plugin)
      : harness_(harness), prefix_("plugin:" + std::move(plugin) + "|") {}

  shell::Answer call(const std::string& command, Json args = Json::object()) const {
    return harness_.call(prefix_ + command, std::move(args));
  }
  Json value(const std::string& command, Json args = Json::object()) const {
    return harness_.value(prefix_ + command, std::move(args));
  }
  Json error(const std::string& command, Json args = Json::object()) const {
    return harness_.error(prefix_ + command, std::move(args));
  }

 private:
  CommandHarness& harness_;
  std::string prefix_;
};

}  // namespace brask::testing
