#include "instance/plugin.hpp"

namespace brask::instance {

shell::Plugin make_instance_plugin() {
  shell::Plugin plugin;
  plugin.name = "instance";
  return plugin;
}

}  // namespace brask::instance
