#include "config/plugin.hpp"

namespace brask::config {

shell::Plugin make_config_plugin() {
  shell::Plugin plugin;
  plugin.name = "config";
  return plugin;
}

}  // namespace brask::config
