/*
 * Builds the "account" plugin by joining the stored, Yggdrasil and Microsoft command lists. Its
 * setup hook registers the two state objects those commands use. account_files binds the app's
 * data folders to the plugin's file locks.
 */
#include "account/plugin.hpp"

#include <algorithm>
#include <iterator>

#include "account/microsoft/microsoft_commands.hpp"
#include "account/stored_commands.hpp"
#include "account/yggdrasil_commands.hpp"
#include "folder/data_location.hpp"

namespace brask::account {

// Every AccountFiles made here shares the one set of locks kept in PluginState.
AccountFiles account_files(const shell::App& app) {
  const auto& location = app.state<folder::DataLocation>();
  return AccountFiles(location.accounts, location.root, app.state<PluginState>().file_locks);
}

shell::Plugin make_account_plugin() {
  shell::Plugin plugin;
  plugin.name = "account";
  plugin.commands = stored_account_commands();
  std::ranges::move(yggdrasil_commands(), std::back_inserter(plugin.commands));
  std::ranges::move(microsoft_commands(), std::back_inserter(plugin.commands));
  plugin.setup = [](shell::App& app) {
    app.manage(std::make_shared<PluginState>());
    app.manage(std::make_shared<MicrosoftState>());
  };
  return plugin;
}

}  // namespace brask::account
