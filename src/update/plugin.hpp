#pragma once

#include <mutex>
#include <optional>

#include "shell/app.hpp"
#include "shell/jobs.hpp"
#include "update/updater.hpp"

namespace brask::update {

// The component's managed state: the running update download, if any.
struct UpdatePluginState : shell::JobSlot {};

// Gives the shell the updater's settings from the application context; start-up calls it
// once the context is produced. Until then the commands answer `Updater` "The updater is not
// configured".
void configure_updater(shell::App& app, UpdaterSettings settings);

// The "update" plugin: its command dispatcher and set-up hook.
shell::Plugin make_update_plugin();

}  // namespace brask::update
