#pragma once

// Calls of one plugin's commands in a command test, with the check every such test makes: a call
// that must succeed gives its value, one that must fail its rejection, and the other outcome is a
// test failure naming the command (and null).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "support/command_harness.hpp"

namespace brask::testing {

// Registers `plugin` on `app` with every one of its commands granted to the page, and builds the
// app.
inline void register_granted(shell::App& app, shell::Plugin plugin) {
  std::set<std::string> granted;
  for (const auto& command : plugin.commands) {
    granted.insert("plugin:" + plugin.name + "|" + command.name);
  }
  app.register_plugin(std::move(plugin));
  app.set_capabilities(std::move(granted));
  app.build();
}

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
  // A call the shell refuses for its argument `key`, before the command's body runs.
  void refused_for(const std::string& command, Json args, const std::string& key) const {
    Json refused = error(command, std::move(args));
    std::string head = "invalid args `" + key + "` for command `" + command + "`";
    EXPECT_TRUE(refused.is_string() && refused.get<std::string>().starts_with(head))
        << head << ": " << refused;
  }

 private:
  CommandHarness& harness_;
  std::string prefix_;
};

}  // namespace brask::testing
