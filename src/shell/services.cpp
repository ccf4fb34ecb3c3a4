#include "shell/services.hpp"

#include "shell/log.hpp"

namespace brask::shell {
namespace {

Plugin named(std::string name) {
  Plugin plugin;
  plugin.name = std::move(name);
  return plugin;
}

}  // namespace

Plugin make_dialog_service() { return named("dialog"); }
Plugin make_deep_link_service() { return named("deep-link"); }
Plugin make_opener_service() { return named("opener"); }
Plugin make_clipboard_service() { return named("clipboard-manager"); }
Plugin make_single_instance_service() { return named("single-instance"); }
Plugin make_updater_service() { return named("updater"); }

Plugin make_log_service() {
  Plugin plugin = named("log");
  plugin.commands = {
      {"log", Command::Mode::sync,
       [](Context&, const Args& args) -> Answer {
         auto level = args.required<int>("level");
         auto message = args.required<std::string>("message");
         auto location = args.optional<std::string>("location");
         if (level < 1 || level > 5) {
           throw InvalidArgs("invalid args `level` for command `log`: invalid value: integer `" +
                             std::to_string(level) + "`, expected a level from 1 to 5");
         }
         std::string target = "webview";
         if (location && !location->empty()) target += ":" + *location;
         log::write(static_cast<log::Level>(level), target, std::move(message));
         return Json();
       }},
  };
  return plugin;
}

}  // namespace brask::shell
