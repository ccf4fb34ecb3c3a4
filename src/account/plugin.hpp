#pragma once

#include "account/account_files.hpp"
#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::account {

// The component's managed state.
struct PluginState {
  shell::JobSlot login;  // the running Microsoft sign-in
  AccountFileLocks file_locks;
};

// The account files of the app's data folder, behind the plugin's locks.
AccountFiles account_files(const shell::App& app);

// The "account" plugin: its command dispatcher and set-up hook.
shell::Plugin make_account_plugin();

}  // namespace brask::account
