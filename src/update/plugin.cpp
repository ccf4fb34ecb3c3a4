#include "update/plugin.hpp"

namespace brask::update {

shell::Plugin make_update_plugin() {
  shell::Plugin plugin;
  plugin.name = "update";
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::update
