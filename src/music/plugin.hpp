#pragma once

#include "shell/app.hpp"

namespace brask::music {

// The "music" plugin: its command dispatcher.
shell::Plugin make_music_plugin();

}  // namespace brask::music
