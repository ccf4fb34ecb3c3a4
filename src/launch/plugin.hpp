#pragma once

#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::launch {

// The component's managed state: the handle of the running launch task.
struct PluginState : shell::JobSlot {};

// The "launch" plugin: its command dispatcher and set-up hook.
shell::Plugin make_launch_plugin();

}  // namespace brask::launch
