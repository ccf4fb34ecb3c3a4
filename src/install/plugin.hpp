#pragma once

#include <map>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace brask::install {

// The component's managed state: the handle of the running install task.
struct PluginState {
  std::mutex mutex;
  std::map<std::string, shell::TaskHandle> tasks;
};

// The "install" plugin: its command dispatcher and set-up hook.
shell::Plugin make_install_plugin();

}  // namespace brask::install
