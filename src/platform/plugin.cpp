/*
 * Registers the "platform" plugin with one sync command that answers the process-wide platform
 * record as JSON; detection runs on its first call.
 */
#include "platform/plugin.hpp"

#include "platform/platform_info.hpp"

namespace brask::platform {

shell::Plugin make_platform_plugin() {
  shell::Plugin plugin;
  plugin.name = "platform";
  plugin.commands = {
      {"cmd_get_platform_info", shell::Command::Mode::sync,
       [](shell::Context&, const shell::Args&) -> shell::Answer {
         return platform_info_to_json(platform_info());
       }},
  };
  return plugin;
}

}  // namespace brask::platform
