#include "shell/services.hpp"

#include <algorithm>
#include <cctype>

#include "log/log.hpp"
#include "shell/single_instance.hpp"

namespace brask::shell {
namespace {

Plugin named(std::string name) {
  Plugin plugin;
  plugin.name = std::move(name);
  return plugin;
}

}  // namespace

Plugin make_deep_link_service() { return named("deep-link"); }
Plugin make_single_instance_service() {
  Plugin plugin = named("single-instance");
  // On exit the claim is given up, so that the next start becomes the running launcher.
  plugin.on_event = [](App& app, RunEvent event) {
    if (event != RunEvent::Exit) return;
    if (auto claim = app.take_state<SingleInstance>()) claim->release();
  };
  return plugin;
}
Plugin make_updater_service() { return named("updater"); }

Plugin make_event_service() {
  // Event names reach the page and its handler tables: keep them to a plain alphabet.
  auto event_name = [](const Args& args) {
    auto name = args.required<std::string>("event");
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
             c == '_';
    });
    if (!plain) {
      throw InvalidArgs("invalid args `event` for command `" + args.command() +
                        "`: Event name must include only alphanumeric characters, `-`, `/`, `:` "
                        "and `_`.");
    }
    return name;
  };
  Plugin plugin = named("event");
  plugin.commands = {
      {"listen", Command::Mode::sync,
       [event_name](Context& ctx, const Args& args) -> Answer {
         auto event = event_name(args);
         auto handler = args.required<std::uint64_t>("handler");
         if (!ctx.outlet) return Json(0);
         return Json(ctx.outlet->listen(event, handler));
       }},
      {"unlisten", Command::Mode::sync,
       [event_name](Context& ctx, const Args& args) -> Answer {
         auto event = event_name(args);
         auto id = args.required<std::uint64_t>("eventId");
         if (ctx.outlet) ctx.outlet->unlisten(event, id);
         return Json();
       }},
  };
  return plugin;
}

Plugin make_app_service(std::string version) {
  Plugin plugin = named("app");
  plugin.commands = {
      {"version", Command::Mode::sync,
       [version](Context&, const Args&) -> Answer { return Json(version); }},
  };
  return plugin;
}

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
