#pragma once

#include "shell/app.hpp"

namespace brask::instance {

// The "instance" plugin: its command dispatcher.
shell::Plugin make_instance_plugin();

}  // namespace brask::instance
