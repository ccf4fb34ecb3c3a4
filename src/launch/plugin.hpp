#pragma once

#include <map>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace brask::launch {

// The component's managed state: the handle of the running launch task.
struct PluginState {
  std::mutex mutex;
  std::map<std::string, shell::TaskHandle> tasks;
};

// The "launch" plugin: its command dispatcher and set-up hook.
shell::Plugin make_launch_plugin();

}  // namespace brask::launch
