#pragma once

// The account plugin on a test app, as the command tests set it up.

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "account/plugin.hpp"
#include "folder/data_location.hpp"

namespace brask::account {

// Registers the plugin with every command granted, builds the app and puts the data folder
// (and the accounts folder) in `dir`.
inline void set_up_account_app(shell::App& app, const std::filesystem::path& dir) {
  app.register_plugin(make_account_plugin());
  std::set<std::string> granted;
  for (const auto& command : app.plugins().front().commands) {
    granted.insert("plugin:account|" + command.name);
  }
  app.set_capabilities(granted);
  app.build();
  folder::DataLocation location;
  location.root = dir;
  location.accounts = dir / "accounts";
  app.manage(std::make_shared<folder::DataLocation>(location));
}

}  // namespace brask::account
