#include "curseforge/plugin.hpp"

namespace brask::curseforge {

shell::Plugin make_curseforge_plugin() {
  shell::Plugin plugin;
  plugin.name = "curseforge";
  return plugin;
}

}  // namespace brask::curseforge
