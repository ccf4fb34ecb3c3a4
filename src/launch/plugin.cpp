#include "launch/plugin.hpp"

namespace brask::launch {

shell::Plugin make_launch_plugin() {
  shell::Plugin plugin;
  plugin.name = "launch";
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::launch
