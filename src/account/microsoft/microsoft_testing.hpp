#pragma once

// What the tests of the Microsoft sign-in share: a clock whose waits return at once and move the
// time on (so a device flow of minutes runs in no time and shows when each poll went out), and
// the fake services with this process pointed at them.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "account/microsoft/login_clock.hpp"
#include "account/microsoft/microsoft_commands.hpp"
#include "account/plugin_testing.hpp"
#include "http/endpoints.hpp"
#include "support/command_harness.hpp"
#include "support/fake_microsoft.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::account {

class FakeLoginClock {
 public:
  explicit FakeLoginClock(std::optional<std::uint64_t> unix_start = 1'700'000'000)
      : unix_start_(unix_start) {}

  LoginClock clock() {
    return {[this]() -> std::optional<std::uint64_t> {
              std::lock_guard lock(mutex_);
              if (!unix_start_) return std::nullopt;
              return *unix_start_ + static_cast<std::uint64_t>(elapsed_.count() / 1000);
            },
            [this] {
              std::lock_guard lock(mutex_);
              return std::chrono::steady_clock::time_point(elapsed_);
            },
            [this](std::chrono::milliseconds duration, const std::stop_token& stop) {
              std::lock_guard lock(mutex_);
              if (stop.stop_requested()) return false;
              elapsed_ += duration;
              waits_.push_back(duration);
              return true;
            }};
  }

  // Seconds since the start, as the waits moved them.
  double elapsed_seconds() const {
    std::lock_guard lock(mutex_);
    return static_cast<double>(elapsed_.count()) / 1000;
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  void set_unix(std::optional<std::uint64_t> start) {
    std::lock_guard lock(mutex_);
    unix_start_ = start;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::uint64_t> unix_start_;
  std::chrono::milliseconds elapsed_{0};
  std::vector<std::chrono::milliseconds> waits_;
};

class WithFakeMicrosoft : public ::testing::Test {
 protected:
  void SetUp() override { services_.use_in_process(dir_.path()); }

  std::vector<brask::testing::FakeRequest> sent_to(std::string_view path) const {
    return services_.http().requests_to(path);
  }

  // Adds a setting to this process's "endpoints.json", besides the fake services.
  void set_endpoint(const std::string& name, const std::string& value) {
    Json endpoints = services_.endpoints_json();
    endpoints[name] = value;
    auto file = dir_ / "endpoints.json";
    brask::testing::write_text(file, endpoints.dump());
    http::set_endpoints_file(file);
  }

  brask::testing::ScopedEnv env_{brask::testing::ScopedEnv::without_proxies()};
  brask::testing::TempDir dir_;
  brask::testing::FakeMicrosoft services_;
};

// The account plugin on a test app, its data folder in the temporary folder and its sign-in on
// the fake clock.
class WithMicrosoftCommands : public WithFakeMicrosoft {
 protected:
  void SetUp() override {
    WithFakeMicrosoft::SetUp();
    set_up_account_app(app_, dir_.path());
    auto state = std::make_shared<MicrosoftState>();
    state->clock = clock_.clock();
    app_.manage(state);
  }

  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return harness_.call("plugin:account|" + command, std::move(args));
  }
  std::future<shell::Answer> start(const std::string& command, Json args = Json::object()) {
    return harness_.start("plugin:account|" + command, std::move(args));
  }
  // The login task's call on channel `channel`, with a code or for the device flow.
  Json login_args(std::uint64_t channel, std::optional<std::string> code = std::nullopt) {
    Json args = {{"code", nullptr}, {"channel", "__CHANNEL__:" + std::to_string(channel)}};
    if (code) args["code"] = *code;
    return args;
  }
  AccountFiles files() const { return account_files(app_); }
  // The jobs sent on a channel, in order.
  std::vector<std::string> jobs(std::uint64_t channel) const {
    std::vector<std::string> out;
    for (const auto& message : harness_.messages(channel)) out.push_back(message["job"]);
    return out;
  }

  FakeLoginClock clock_;
  shell::App app_;
  brask::testing::CommandHarness harness_{app_};
};

}  // namespace brask::account
