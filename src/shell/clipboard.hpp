#pragma once

#include "shell/app.hpp"

namespace brask::shell {

// "clipboard-manager": write_text {text, label} puts the text on the desktop's clipboard and
// hands it to the clipboard manager, so it stays after the launcher exits.
Plugin make_clipboard_service();

}  // namespace brask::shell
