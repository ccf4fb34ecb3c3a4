#pragma once

#include <functional>
#include <optional>

#include "shared/json.hpp"

namespace brask::window {

// The window's event loop (GTK's main context) as the desktop services reach it. GTK may only
// be touched on that loop's thread; without a window there is no loop and no desktop.

// Set by the window transport while its loop runs. Ending the loop gives up every wait below.
void set_desktop_loop_running(bool running);
bool desktop_loop_running();

// The launcher's window (a GtkWindow*), the parent of dialogs; null without one.
void set_desktop_window(void* gtk_window);
void* desktop_window();

// Runs `job` on the loop's thread, at once when called there; without a loop, on the caller's
// thread.
void post_to_main(std::function<void()> job);

// Starts `start` on the loop's thread and waits for it to call `finish` (from that thread,
// once). Waiting ends without a value when there is no loop or the loop ends first; a dialog
// open at exit thus never holds a worker.
std::optional<Json> wait_on_main(std::function<void(std::function<void(Json)>)> start);

}  // namespace brask::window
