#pragma once

#include <map>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace brask::update {

// The component's managed state: the handle of the running update download.
struct PluginState {
  std::mutex mutex;
  std::map<std::string, shell::TaskHandle> tasks;
};

// The "update" plugin: its command dispatcher and set-up hook.
shell::Plugin make_update_plugin();

}  // namespace brask::update
