#pragma once

#include <vector>

#include "shell/app.hpp"

namespace brask::account {

// The commands that talk to authentication servers: server information, sign-in, validation,
// refresh, invalidation, profile lookups, and deleting an account with the invalidation of its
// tokens. They send requests, so they run on the blocking pool and stop with the call. The
// file operations on these accounts are among the stored-account commands.
std::vector<shell::Command> yggdrasil_commands();

}  // namespace brask::account
