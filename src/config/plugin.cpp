#include "config/plugin.hpp"

#include "config/settings_file.hpp"
#include "config/system_language.hpp"

namespace brask::config {
namespace {

template <class T>
shell::Answer answer(std::expected<T, ConfigError> result) {
  if (!result) return std::unexpected(serialize_config_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else if constexpr (std::is_same_v<T, Config>) {
    return config_to_json(*result);
  } else {
    return Json(std::move(*result));
  }
}

}  // namespace

shell::Plugin make_config_plugin() {
  using Mode = shell::Command::Mode;
  shell::Plugin plugin;
  plugin.name = "config";
  plugin.commands = {
      // Both wait for the file's lock (bounded, another launcher process may hold it): never on
      // the thread that reads requests or on the window's main thread, and in the order they
      // came, so a load sees the save sent before it.
      {"cmd_load_config_file", Mode::serial,
       [](shell::Context& ctx, const shell::Args&) -> shell::Answer {
         return answer(
             load_config_file(ctx.app.state<folder::DataLocation>(), shared::ProxyFlag::global()));
       }},
      {"cmd_get_default_config", Mode::sync,
       [](shell::Context&, const shell::Args&) -> shell::Answer {
         return config_to_json(default_config());
       }},
      {"cmd_save_config", Mode::serial,
       [](shell::Context& ctx, const shell::Args& args) -> shell::Answer {
         auto config = args.required<Config>("config");
         return answer(save_config_file(ctx.app.state<folder::DataLocation>(), config));
       }},
      {"cmd_get_system_language", Mode::sync,
       [](shell::Context&, const shell::Args&) -> shell::Answer {
         return Json(get_system_language());
       }},
      {"cmd_set_background_image", Mode::blocking,
       [](shell::Context& ctx, const shell::Args& args) -> shell::Answer {
         auto path = args.required<std::filesystem::path>("path");
         return answer(set_background_image(ctx.app.state<folder::DataLocation>(), path));
       }},
      {"cmd_remove_background_image", Mode::blocking,
       [](shell::Context& ctx, const shell::Args&) -> shell::Answer {
         return answer(remove_background_image(ctx.app.state<folder::DataLocation>()));
       }},
  };
  return plugin;
}

}  // namespace brask::config
