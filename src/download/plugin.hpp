#pragma once

#include <map>
#include <mutex>

#include "shared/uuid.hpp"
#include "shell/app.hpp"

namespace brask::download {

// The component's managed state: the handles of the running download jobs, by task identifier.
struct PluginState {
  std::mutex mutex;
  std::map<shared::Uuid, shell::TaskHandle> tasks;
};

// The "download" plugin: `cmd_spawn_download_task` (a cancellable download of one file with a
// progress message every 100 ms) and `cmd_cancel_download_task`.
shell::Plugin make_download_plugin();

}  // namespace brask::download
