#pragma once

#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::account {

// The component's managed state: the handle of the running sign-in task.
struct PluginState : shell::JobSlot {};

// The "account" plugin: its command dispatcher and set-up hook.
shell::Plugin make_account_plugin();

}  // namespace brask::account
