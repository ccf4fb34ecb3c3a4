#pragma once

// The account plugin on a test app, as the command tests set it up.

#include <filesystem>
#include <memory>

#include "account/plugin.hpp"
#include "folder/data_location.hpp"
#include "support/plugin_calls.hpp"

namespace brask::account {

// Registers the plugin with every command granted, builds the app and puts the data folder
// (and the accounts folder) in `dir`.
inline void set_up_account_app(shell::App& app, const std::filesystem::path& dir) {
  testing::register_granted(app, make_account_plugin());
  folder::DataLocation location;
  location.root = dir;
  location.accounts = dir / "accounts";
  app.manage(std::make_shared<folder::DataLocation>(location));
}

}  // namespace brask::account
