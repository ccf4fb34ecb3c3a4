#include "content/plugin.hpp"

namespace brask::content {

shell::Plugin make_content_plugin() {
  shell::Plugin plugin;
  plugin.name = "content";
  plugin.commands = content_commands();
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::content
