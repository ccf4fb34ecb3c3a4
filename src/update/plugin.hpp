#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "shell/app.hpp"
#include "shell/jobs.hpp"
#include "update/updater.hpp"

namespace brask::update {

// The component's managed state: the running update download, if any.
struct UpdatePluginState : shell::JobSlot {};

// What happens once an update has replaced the program: the windowed launcher ends and starts
// the new program in its place (see `on_update_installed`); other runs carry on as they are.
struct UpdateInstalledHook {
  std::function<void(const std::filesystem::path& program)> run;
};

// Sets the hook; start-up calls it for the window only.
void on_update_installed(shell::App& app,
                         std::function<void(const std::filesystem::path& program)> run);

// Gives the shell the updater's settings from the application context; start-up calls it
// once the context is produced. Until then the commands answer `Updater` "The updater is not
// configured".
void configure_updater(shell::App& app, UpdaterSettings settings);

// The "update" plugin: its command dispatcher and set-up hook.
shell::Plugin make_update_plugin();

}  // namespace brask::update
