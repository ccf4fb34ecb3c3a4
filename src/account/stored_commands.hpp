#pragma once

#include <vector>

#include "shell/app.hpp"

namespace brask::account {

// The commands on stored accounts: the listing of all three files, get, add, update and delete
// of offline and Microsoft accounts, the file operations on authentication-server accounts, and
// saving a skin picture. They touch files only, so they run on the blocking pool.
std::vector<shell::Command> stored_account_commands();

}  // namespace brask::account
