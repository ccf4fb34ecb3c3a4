#pragma once

// The account plugin in a test app, every command granted, the data folders in a temporary
// folder; calls go through the command harness.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "account/plugin.hpp"
#include "folder/data_location.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace brask::account {

class AccountPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.register_plugin(make_account_plugin());
    std::set<std::string> granted;
    for (const auto& command : make_account_plugin().commands) {
      granted.insert("plugin:account|" + command.name);
    }
    app_.set_capabilities(granted);
    app_.build();
    folder::DataLocation location;
    location.root = dir_.path();
    location.accounts = dir_ / "accounts";
    app_.manage(std::make_shared<folder::DataLocation>(location));
  }

  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return harness_.call("plugin:account|" + command, std::move(args));
  }
  Json value(const std::string& command, Json args = Json::object()) {
    return harness_.value("plugin:account|" + command, std::move(args));
  }
  Json error(const std::string& command, Json args = Json::object()) {
    return harness_.error("plugin:account|" + command, std::move(args));
  }

  testing::TempDir dir_;
  shell::App app_;
  testing::CommandHarness harness_{app_};
};

}  // namespace brask::account
