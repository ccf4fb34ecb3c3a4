#pragma once

#include "shell/app.hpp"
#include "shell/clipboard.hpp"
#include "shell/dialog.hpp"
#include "shell/opener.hpp"

namespace brask::shell {

// The shell's own services, registered before the launcher's components. The log service
// carries the interface's own records ("log") into the logger; the single-instance service gives
// up the managed `SingleInstance` claim on exit. The deep-link service's work is done by the
// managed `DeepLinks` (deep_link.hpp).
Plugin make_deep_link_service();
Plugin make_log_service();
Plugin make_single_instance_service();
Plugin make_updater_service();

// Core plugins of the shell (App::register_core_plugin).
// "event": listen {event, target, handler} subscribes the page's callback `handler` to an event
// and answers the subscription's id; unlisten {event, eventId} ends it.
Plugin make_event_service();
// "app": version answers the launcher's version.
Plugin make_app_service(std::string version);

}  // namespace brask::shell
