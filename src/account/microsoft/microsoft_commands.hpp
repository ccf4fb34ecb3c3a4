#pragma once

#include <vector>

#include "account/microsoft/browser_login.hpp"
#include "account/microsoft/login_clock.hpp"
#include "account/microsoft/login_task.hpp"
#include "shell/app.hpp"

namespace brask::account {

// What the Microsoft sign-in keeps in memory: its clocks (tests put their own in place), the
// pending browser sign-in and the turns of refreshes. The running sign-in's slot is the
// plugin's (`PluginState::login`).
struct MicrosoftState {
  LoginClock clock = LoginClock::system();
  microsoft::BrowserLogins browser_logins;
  microsoft::RefreshTurns refresh_turns;
};

// The Microsoft sign-in commands: the login task with its cancel, the refresh, the single steps
// of the sign-in and the browser sign-in's address. They talk to outside services, so they run
// on the blocking pool; the cancel runs at once.
std::vector<shell::Command> microsoft_commands();

}  // namespace brask::account
