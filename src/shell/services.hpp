#pragma once

#include "shell/app.hpp"

namespace brask::shell {

// The shell's own services, registered before the launcher's components. The log service
// carries the interface's own records ("log") into the logger.
Plugin make_dialog_service();
Plugin make_deep_link_service();
Plugin make_opener_service();
Plugin make_clipboard_service();
Plugin make_log_service();
Plugin make_single_instance_service();
Plugin make_updater_service();

}  // namespace brask::shell
