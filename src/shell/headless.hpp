#pragma once

#include <functional>
#include <istream>

#include "shell/app.hpp"

namespace brask::shell {

// The line protocol on standard input and output. Each input line is one call
// {"id": ..., "cmd": "plugin:<component>|<command>", "args": {...}}; each answer is one line
// {"id": ..., "ok": true, "value": ...} or {"id": ..., "ok": false, "error": ...}. Channel
// messages are {"channel": N, "message": ...} and events {"event": ..., "payload": ...}.
// Calls come from the window "main" of the embedded page, as the interface's would.
//
// `on_ready` runs before the first line is read. End of input is the exit request: the loop
// waits for the calls still running to answer, then gives the exit request and the exit to
// the app.
int run_headless(App& app, std::istream& input, const std::function<void()>& on_ready);

}  // namespace brask::shell
