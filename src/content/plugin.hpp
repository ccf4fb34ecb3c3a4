#pragma once

#include <mutex>
#include <vector>

#include "shell/app.hpp"

namespace brask::content {

// The component's managed state. The worlds prepared for the map are managed beside it, as a
// `worldmap::MapCache`.
struct PluginState {
  std::mutex mutex;
};

// The "content" plugin: its command dispatcher and set-up hook.
shell::Plugin make_content_plugin();

// The commands over an instance's content and the favourites (worlds, datapacks, resource packs,
// screenshots, mods, favourite catalogue projects), kept in commands.cpp.
std::vector<shell::Command> content_commands();

}  // namespace brask::content
