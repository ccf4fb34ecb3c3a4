#pragma once

#include "shell/app.hpp"

namespace brask::config {

// The "config" plugin: the settings commands.
shell::Plugin make_config_plugin();

}  // namespace brask::config
