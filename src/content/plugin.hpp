#pragma once

#include <mutex>

#include "shell/app.hpp"

namespace brask::content {

// The component's managed state: the cache of prepared world maps.
struct PluginState {
  std::mutex mutex;
};

// The "content" plugin: its command dispatcher and set-up hook.
shell::Plugin make_content_plugin();

}  // namespace brask::content
