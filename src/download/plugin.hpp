#pragma once

#include <map>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace brask::download {

// The component's managed state: the handles of the running download tasks, by task identifier.
struct PluginState {
  std::mutex mutex;
  std::map<std::string, shell::TaskHandle> tasks;
};

// The "download" plugin: its command dispatcher and set-up hook.
shell::Plugin make_download_plugin();

}  // namespace brask::download
