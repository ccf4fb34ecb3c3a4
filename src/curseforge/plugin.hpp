#pragma once

#include "shell/app.hpp"

namespace brask::curseforge {

// The "curseforge" plugin: its command dispatcher.
shell::Plugin make_curseforge_plugin();

}  // namespace brask::curseforge
