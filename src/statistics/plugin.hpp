#pragma once

#include "shell/app.hpp"

namespace brask::statistics {

// The "statistics" plugin: its command dispatcher.
shell::Plugin make_statistics_plugin();

}  // namespace brask::statistics
