#pragma once

#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/clipboard.hpp"
#include "shell/dialog.hpp"
#include "shell/opener.hpp"

namespace brask::shell {

// The shell's own services, registered before the launcher's components. The log service
// carries the interface's own records ("log") into the logger; the single-instance service gives
// up the managed `SingleInstance` claim on exit. The deep-link service's work is done by the
// managed `DeepLinks` (deep_link.hpp).
// get_current answers the URLs this run was opened with or was last handed, or null for none.
Plugin make_deep_link_service();
Plugin make_log_service();
Plugin make_single_instance_service();
Plugin make_updater_service();

// Core plugins of the shell (App::register_core_plugin).
// "event": listen {event, target, handler} subscribes the page's callback `handler` to an event
// and answers the subscription's id; unlisten {event, eventId} ends it. emit {event, payload}
// sends an event to every listener; emit_to {target, event, payload} only when `target` reaches
// the window "main" (a label text, or {kind, label} with kind "Any", "AnyLabel", "App", "Window",
// "Webview" or "WebviewWindow"; "Any" reaches everything, "App" the host alone, which listens to
// nothing of the page). A payload longer than kMaxEmitPayload as JSON is refused as an invalid
// argument; a listen past the page's caps (`PageBridge::kMaxListenersPerEvent`, `kMaxListeners`)
// is refused with the text of why. An event name longer than kMaxEventName bytes is refused as
// an invalid argument by all four: each listener keeps its name.
inline constexpr size_t kMaxEmitPayload = 4 << 20;
inline constexpr size_t kMaxEventName = 256;
Plugin make_event_service();

// What the app service tells about the launcher.
struct AppIdentity {
  std::string name;        // the product name
  std::string identifier;  // the bundle identifier
  std::string version;
  std::optional<std::string> bundle_type;  // the package form it was installed as, when known
};
// The web view that shows the page, as the transport in use names it: the window manages
// "WebKitGTK <major>.<minor>.<micro>" while it runs. --headless and --serve show the page in no
// web view of the launcher's own and manage none.
struct WebViewShell {
  std::string version;
};
inline constexpr const char* kNoWebViewShell = "none";

// "app": name, identifier, version and bundle_type answer the identity; supports_multiple_windows
// answers false (the launcher has its one window); shell_version answers the managed
// `WebViewShell`'s version, or "none" without one.
Plugin make_app_service(AppIdentity identity);

}  // namespace brask::shell
