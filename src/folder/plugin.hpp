#pragma once

#include "shell/app.hpp"

namespace brask::folder {

// The "folder" plugin: `cmd_get_data_location` and `cmd_get_instance_root`.
shell::Plugin make_folder_plugin();

}  // namespace brask::folder
