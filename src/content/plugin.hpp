#pragma once

#include <mutex>

#include "shell/app.hpp"

namespace brask::content {

// The component's managed state. The worlds prepared for the map are managed beside it, as a
// `worldmap::MapCache`.
struct PluginState {
  std::mutex mutex;
};

// The "content" plugin: its command dispatcher and set-up hook.
shell::Plugin make_content_plugin();

}  // namespace brask::content
