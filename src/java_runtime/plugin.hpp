#pragma once

#include <mutex>

#include "shell/app.hpp"

namespace brask::java_runtime {

// The component's managed state: the last Java scan.
struct PluginState {
  std::mutex mutex;
};

// The "java-runtime" plugin: its command dispatcher and set-up hook.
shell::Plugin make_java_runtime_plugin();

}  // namespace brask::java_runtime
