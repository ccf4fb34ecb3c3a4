#pragma once

#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::download {

// The component's managed state: the running download jobs, by task identifier.
struct PluginState {
  shell::JobTable jobs;
};

// The "download" plugin: `cmd_spawn_download_task` (a cancellable download of one file with a
// progress message every 100 ms) and `cmd_cancel_download_task`.
shell::Plugin make_download_plugin();

}  // namespace brask::download
