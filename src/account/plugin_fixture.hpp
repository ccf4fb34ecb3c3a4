#pragma once

// The account plugin in a test app, every command granted, the data folders in a temporary
// folder; calls go through the command harness.

#include <gtest/gtest.h>

#include <string>

#include "account/plugin_testing.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace brask::account {

class AccountPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { set_up_account_app(app_, dir_.path()); }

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
