#include "music/plugin.hpp"

namespace brask::music {

shell::Plugin make_music_plugin() {
  shell::Plugin plugin;
  plugin.name = "music";
  return plugin;
}

}  // namespace brask::music
