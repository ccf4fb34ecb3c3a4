#pragma once

#include "shell/app.hpp"

namespace brask::platform {

// The "platform" plugin: `cmd_get_platform_info`.
shell::Plugin make_platform_plugin();

}  // namespace brask::platform
