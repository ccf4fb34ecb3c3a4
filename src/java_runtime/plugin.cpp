#include "java_runtime/plugin.hpp"

namespace brask::java_runtime {

shell::Plugin make_java_runtime_plugin() {
  shell::Plugin plugin;
  plugin.name = "java-runtime";
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::java_runtime
