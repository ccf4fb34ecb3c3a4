#pragma once

#include <map>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace brask::content {

// The component's managed state: the cache of prepared world maps.
struct PluginState {
  std::mutex mutex;
  std::map<std::string, shell::TaskHandle> tasks;
};

// The "content" plugin: its command dispatcher and set-up hook.
shell::Plugin make_content_plugin();

}  // namespace brask::content
