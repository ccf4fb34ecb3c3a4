/*
 * Builds the folder plugin, whose two synchronous commands answer from the DataLocation held in
 * the app state: one as the JSON record, one as an instance's path.
 */
#include "folder/plugin.hpp"

#include "folder/data_location.hpp"
#include "shell/instance_id.hpp"

namespace brask::folder {

shell::Plugin make_folder_plugin() {
  shell::Plugin plugin;
  plugin.name = "folder";
  plugin.commands = {
      {"cmd_get_data_location", shell::Command::Mode::sync,
       [](shell::Context& ctx, const shell::Args&) -> shell::Answer {
         auto json = data_location_to_json(ctx.app.state<DataLocation>());
         // The conversion's message goes back to the caller as a JSON string.
         if (!json) return std::unexpected(Json(json.error()));
         return *json;
       }},
      {"cmd_get_instance_root", shell::Command::Mode::sync,
       [](shell::Context& ctx, const shell::Args& args) -> shell::Answer {
         auto id = args.required<shell::InstanceId>("instanceId");
         return Json(instance_root(ctx.app.state<DataLocation>(), id.value));
       }},
  };
  return plugin;
}

}  // namespace brask::folder
