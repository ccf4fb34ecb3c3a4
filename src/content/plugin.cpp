#include "content/plugin.hpp"

#include <exception>

#include "content/world_map.hpp"
#include "folder/data_location.hpp"
#include "shared/json_write.hpp"
#include "worldmap/map_cache.hpp"

namespace brask::content {
namespace {

shell::Answer render_world_map(shell::Context& ctx, const shell::Args& args) {
  auto request = args.required<WorldMapRequest>("request");
  auto& cache = ctx.app.state<worldmap::MapCache>();
  const auto& location = ctx.app.state<folder::DataLocation>();
  try {
    auto result = render_world_map_request(cache, location.instances, request);
    if (!result) return std::unexpected(result.error().to_record());
    return shared::to_json(*result);
  } catch (const std::exception& e) {
    // The tile's work ended abnormally (memory ran out, say): the interface hears it as the
    // render task's failure, and the launcher serves on.
    return std::unexpected(ContentError{ContentError::Kind::WorldMapTask, e.what()}.to_record());
  }
}

}  // namespace

shell::Plugin make_content_plugin() {
  shell::Plugin plugin;
  plugin.name = "content";
  plugin.commands = content_commands();
  plugin.commands.push_back(
      {"cmd_render_world_map", shell::Command::Mode::blocking, render_world_map});
  plugin.setup = [](shell::App& app) {
    app.manage(std::make_shared<PluginState>());
    app.manage(std::make_shared<worldmap::MapCache>());
  };
  return plugin;
}

}  // namespace brask::content
