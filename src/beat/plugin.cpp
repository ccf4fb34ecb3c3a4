#include "beat/plugin.hpp"

namespace brask::beat {

shell::Plugin make_beat_plugin() {
  shell::Plugin plugin;
  plugin.name = "beat";
  return plugin;
}

}  // namespace brask::beat
