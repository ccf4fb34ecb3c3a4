#pragma once

// The launch settings of one launch: the global ones with the instance's own put over them.

#include "config/launch_config.hpp"
#include "instance/records.hpp"

namespace brask::launch {

// Each setting the instance holds (an empty text counts) replaces the global one of the same
// name, field by field; `enable_instance_specific_settings` plays no part, and `java_path`, which
// has no global counterpart, stays the instance's.
config::LaunchConfig effective_launch_config(const config::LaunchConfig& global,
                                             const instance::InstanceLaunchConfig& instance);

}  // namespace brask::launch
