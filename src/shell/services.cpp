/*
 * Builds the shell's plugins. Each factory starts from a Plugin that carries only its name, then
 * attaches synchronous commands or an exit hook. Every command takes the Context and the Args and
 * returns an Answer. Unreadable arguments are thrown as InvalidArgs naming the command. The event
 * service's four commands share three validators, for the name, the target and the payload, and
 * each validator reads only its own argument.
 */
#include "shell/services.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "log/log.hpp"
#include "shell/deep_link.hpp"
#include "shell/log_targets.hpp"
#include "shell/single_instance.hpp"

namespace brask::shell {
namespace {

// Gives a Plugin whose name is set and whose commands and event hook keep their defaults.
Plugin named(std::string name) {
  Plugin plugin;
  plugin.name = std::move(name);
  return plugin;
}

}  // namespace

Plugin make_deep_link_service() {
  Plugin plugin = named("deep-link");
  plugin.commands = {
      {"get_current", Command::Mode::sync,
       [](Context& ctx, const Args&) -> Answer {
         auto* links = ctx.app.try_state<DeepLinks>();
         // Without a managed DeepLinks the answer is null rather than an error.
         if (!links) return Json();
         auto urls = links->current();
         // An empty list also answers null, so the page never sees an empty array.
         if (urls.empty()) return Json();
         return Json(urls);
       }},
  };
  return plugin;
}
Plugin make_single_instance_service() {
  Plugin plugin = named("single-instance");
  // On exit the claim is given up, so that the next start becomes the running launcher.
  plugin.on_event = [](App& app, RunEvent event) {
    if (event != RunEvent::Exit) return;
    // Runs only on the Exit event, and only when a SingleInstance claim is still held by the app
    // to be taken.
    if (auto claim = app.take_state<SingleInstance>()) claim->release();
  };
  return plugin;
}
Plugin make_updater_service() { return named("updater"); }

Plugin make_event_service() {
  // Event names reach the page and its handler tables: keep them to a plain alphabet.
  auto event_name = [](const Args& args) {
    auto name = args.required<std::string>("event");
    // Length is checked before the character scan, so an oversized name is refused with its size
    // rather than its characters.
    if (name.size() > kMaxEventName) {
      throw InvalidArgs(fmt::format(
          "invalid args `event` for command `{}`: the event name is {} bytes; an event name has "
          "at most {} bytes",
          args.command(), name.size(), kMaxEventName));
    }
    // An empty name fails here, because plain requires at least one character. The cast to
    // unsigned char keeps isalnum defined for bytes above 127. For example, "app/window:ready"
    // passes, while "a b" is refused for its space.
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
  // Whether an emit_to target reaches the one window; unknown kinds are refused like any
  // unreadable argument.
  auto reaches_main = [](const Args& args) {
    auto target = args.required<Json>("target");
    // A plain string reaches the window only when it is exactly "main", so "other" yields false
    // and emit_to drops the event without an error.
    if (target.is_string()) return target.get<std::string>() == "main";
    auto invalid = [&args](std::string_view why) {
      return InvalidArgs("invalid args `target` for command `" + args.command() +
                         "`: " + std::string(why));
    };
    if (!target.is_object() || !target.contains("kind") || !target["kind"].is_string()) {
      throw invalid("expected a label or an object with a `kind`");
    }
    auto kind = target["kind"].get<std::string>();
    // "Any" and "App" decide without reading a label; every other known kind must carry a string
    // label.
    if (kind == "Any") return true;
    if (kind == "App") return false;
    if (kind != "AnyLabel" && kind != "Window" && kind != "Webview" && kind != "WebviewWindow") {
      throw invalid("unknown variant `" + kind +
                    "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                    "`WebviewWindow`");
    }
    auto label = target.find("label");
    if (label == target.end() || !label->is_string()) throw invalid("missing field `label`");
    return label->get<std::string>() == "main";
  };
  // The page's own events stay small: each is copied to every handler that listens.
  auto event_payload = [](const Args& args) {
    // A missing payload becomes null, which measures 4 bytes.
    auto payload = args.optional<Json>("payload").value_or(Json());
    auto size = payload.dump(-1, ' ', true, Json::error_handler_t::replace).size();
    if (size > kMaxEmitPayload) {
      throw InvalidArgs(fmt::format(
          "invalid args `payload` for command `{}`: the payload is {} bytes as JSON; an event "
          "carries at most {} bytes",
          args.command(), size, kMaxEmitPayload));
    }
    return payload;
  };
  Plugin plugin = named("event");
  plugin.commands = {
      {"emit", Command::Mode::sync,
       [event_name, event_payload](Context& ctx, const Args& args) -> Answer {
         auto event = event_name(args);
         auto payload = event_payload(args);
         ctx.app.emit(event, payload);
         return Json();
       }},
      {"emit_to", Command::Mode::sync,
       [event_name, reaches_main, event_payload](Context& ctx, const Args& args) -> Answer {
         auto event = event_name(args);
         // All three arguments are validated before the emit, so an oversized payload is refused
         // even when the target misses "main".
         bool reaches = reaches_main(args);
         auto payload = event_payload(args);
         if (reaches) ctx.app.emit(event, payload);
         return Json();
       }},
      {"listen", Command::Mode::sync,
       [event_name](Context& ctx, const Args& args) -> Answer {
         auto event = event_name(args);
         auto handler = args.required<std::uint64_t>("handler");
         // With no outlet to the page, answers id 0 and subscribes nothing.
         if (!ctx.outlet) return Json(0);
         auto id = ctx.outlet->listen(event, handler);
         // A refused listen, for example past the listener caps, answers its reason as an error
         // value.
         if (!id) return std::unexpected(Json(id.error()));
         return Json(*id);
       }},
      {"unlisten", Command::Mode::sync,
       [event_name](Context& ctx, const Args& args) -> Answer {
         // The name is validated even though unlisten without an outlet does nothing.
         auto event = event_name(args);
         auto id = args.required<std::uint64_t>("eventId");
         if (ctx.outlet) ctx.outlet->unlisten(event, id);
         return Json();
       }},
  };
  return plugin;
}

Plugin make_app_service(AppIdentity identity) {
  // Each command returns the same captured Json on every call, fixed when the plugin is built.
  auto answer = [](std::string name, Json value) {
    return Command{std::move(name), Command::Mode::sync,
                   [value = std::move(value)](Context&, const Args&) -> Answer { return value; }};
  };
  Plugin plugin = named("app");
  plugin.commands = {
      answer("name", Json(identity.name)),
      answer("identifier", Json(identity.identifier)),
      answer("version", Json(identity.version)),
      answer("bundle_type", identity.bundle_type ? Json(*identity.bundle_type) : Json()),
      answer("supports_multiple_windows", Json(false)),
      {"shell_version", Command::Mode::sync,
       [](Context& ctx, const Args&) -> Answer {
         auto* shell = ctx.app.try_state<WebViewShell>();
         return Json(shell ? shell->version : std::string(kNoWebViewShell));
       }},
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
         // The range check comes after all arguments are read, so a missing message is reported
         // before a bad level.
         if (level < 1 || level > 5) {
           throw InvalidArgs("invalid args `level` for command `log`: invalid value: integer `" +
                             std::to_string(level) + "`, expected a level from 1 to 5");
         }
         std::string target(log_targets::kWebview);
         // An empty location keeps the bare webview target; "app.js:10" appends ":app.js:10" to
         // it.
         if (location && !location->empty()) target += ":" + *location;
         log::write(static_cast<log::Level>(level), target, std::move(message));
         return Json();
       }},
  };
  return plugin;
}

}  // namespace brask::shell
