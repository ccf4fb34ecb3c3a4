#include "install/plugin.hpp"

namespace brask::install {

shell::Plugin make_install_plugin() {
  shell::Plugin plugin;
  plugin.name = "install";
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::install
