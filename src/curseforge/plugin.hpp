#pragma once

#include <chrono>

#include "http/http_client.hpp"
#include "shell/app.hpp"

namespace brask::curseforge {

// The "curseforge" plugin: its command dispatcher. `budget` is the whole time one command may
// take, the mirror's share and the official API's together.
shell::Plugin make_curseforge_plugin(std::chrono::milliseconds budget = http::kRequestDeadline);

}  // namespace brask::curseforge
