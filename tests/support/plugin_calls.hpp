#pragma once

// Calls of one plugin's commands in a command test, by their bare names (see
// `CommandHarness::value` and `error` for the checks).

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
    return harness_.value(prefix_ + command, std::move(args));
  }
  Json error(const std::string& command, Json args = Json::object()) const {
    return harness_.error(prefix_ + command, std::move(args));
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
