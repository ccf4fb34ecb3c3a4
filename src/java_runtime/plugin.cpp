#include "java_runtime/plugin.hpp"

#include "folder/data_location.hpp"

namespace brask::java_runtime {
namespace {

// The lock of the cache is held only to read or replace it: two calls that both miss it both
// scan, and the later one to finish is kept.
shell::Answer cmd_scan_java(shell::Context& ctx, const shell::Args&) {
  auto& state = ctx.app.state<PluginState>();
  if (auto cached = state.cache.fresh(state.clock())) return to_json(*cached);
  const auto& runtime_folder = ctx.app.state<folder::DataLocation>().runtime;
  auto result = scan_java_job({runtime_folder}, state.scan_options(), ctx.stop);
  if (!result) return std::unexpected(result.error().to_record());
  state.cache.store(state.clock(), *result);
  return to_json(*result);
}

}  // namespace

ScanOptions scan_options_of(const shell::App& app) {
  if (const auto* state = app.try_state<PluginState>()) return state->scan_options();
  ScanOptions options;
  options.places = system_places();
  return options;
}

shell::Plugin make_java_runtime_plugin() {
  shell::Plugin plugin;
  plugin.name = "java-runtime";
  // The scan starts child processes and waits for them: the blocking pool.
  plugin.commands = {{"cmd_scan_java", shell::Command::Mode::blocking, cmd_scan_java}};
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  return plugin;
}

}  // namespace brask::java_runtime
