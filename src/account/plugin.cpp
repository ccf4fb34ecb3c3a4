#include "account/plugin.hpp"

namespace brask::account {

shell::Plugin make_account_plugin() {
  shell::Plugin plugin;
  plugin.name = "account";
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::account
