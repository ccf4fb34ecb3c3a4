#pragma once

#include "shell/app.hpp"

namespace brask::beat {

// The "beat" plugin: its command dispatcher.
shell::Plugin make_beat_plugin();

}  // namespace brask::beat
