#include "modrinth/plugin.hpp"

namespace brask::modrinth {

shell::Plugin make_modrinth_plugin() {
  shell::Plugin plugin;
  plugin.name = "modrinth";
  return plugin;
}

}  // namespace brask::modrinth
