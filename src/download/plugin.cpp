#include "download/plugin.hpp"

namespace brask::download {

shell::Plugin make_download_plugin() {
  shell::Plugin plugin;
  plugin.name = "download";
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::download
