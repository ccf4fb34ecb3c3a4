#pragma once

// Calls of one plugin's commands in a command test, with the check every such test makes: a call
// that must succeed gives its value, one that must fail its rejection, and the other outcome is a
// test failure naming the command (and null).

#include <gtest/gtest.h>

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
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? *answer : Json();
  }
  Json error(const std::string& command, Json args = Json::object()) const {
    auto answer = call(command, std::move(args));
    EXPECT_FALSE(answer) << command << ": " << (answer ? answer->dump() : "");
    return answer ? Json() : answer.error();
  }

 private:
  CommandHarness& harness_;
  std::string prefix_;
};

}  // namespace brask::testing
