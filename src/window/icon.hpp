#pragma once

namespace brask::window {

// Gives every window of the launcher (its own and its dialogs) the launcher's icon: the
// installed "brask-launcher" of the icon theme when there is one, so the desktop's own sizes and
// any theme that restyles it apply; else the pictures stored in the program. Call after GTK is
// initialised, before the first window is shown.
void set_default_window_icon();

}  // namespace brask::window
