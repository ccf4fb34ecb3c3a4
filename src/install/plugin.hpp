#pragma once

#include "shell/app.hpp"
#include "shell/task_slot.hpp"

namespace brask::install {

// The component's managed state: the handle of the running install task.
struct PluginState : shell::TaskSlot {};

// The "install" plugin: its command dispatcher and set-up hook.
shell::Plugin make_install_plugin();

}  // namespace brask::install
