#pragma once

#include "shell/app.hpp"

namespace brask::modrinth {

// The "modrinth" plugin: its command dispatcher.
shell::Plugin make_modrinth_plugin();

}  // namespace brask::modrinth
