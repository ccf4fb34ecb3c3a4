#pragma once

#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::install {

// The component's managed state: the handle of the running install task.
struct PluginState : shell::JobSlot {};

// The "install" plugin: its command dispatcher and set-up hook.
shell::Plugin make_install_plugin();

}  // namespace brask::install
