#pragma once

#include <map>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace brask::account {

// The component's managed state: the handle of the running sign-in task.
struct PluginState {
  std::mutex mutex;
  std::map<std::string, shell::TaskHandle> tasks;
};

// The "account" plugin: its command dispatcher and set-up hook.
shell::Plugin make_account_plugin();

}  // namespace brask::account
