#include "shell/app.hpp"

#include <cxxabi.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "log/log.hpp"
#include "shell/log_targets.hpp"

namespace brask::shell {

std::string type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

App::App() : runtime_(std::make_unique<Runtime>()) {}

App::~App() {
  runtime_->wait_idle();
  // The states go first, while the rest of the application still stands: a state may own a
  // thread of its own that emits events until the state stops it (the multiplayer event pump).
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  {
    std::lock_guard lock(state_mutex_);
    states.swap(states_);
  }
  states.clear();
}

void App::register_plugin(Plugin plugin) { plugins_.push_back(std::move(plugin)); }

void App::register_core_plugin(Plugin plugin) { core_plugins_.push_back(std::move(plugin)); }

void App::register_command(Command command) { app_commands_.push_back(std::move(command)); }

void App::set_capabilities(std::set<std::string> keys) { capabilities_ = std::move(keys); }

void App::set_run_event_handler(std::function<void(App&, RunEvent)> handler) {
  run_event_handler_ = std::move(handler);
}

void App::build() {
  for (auto& plugin : plugins_) {
    if (plugin.setup) plugin.setup(*this);
  }
}

void App::handle(Call call) {
  const std::string& name = call.command;
  // One gate for every call, bare or not: only the embedded page of the window "main" may
  // call, and a plugin command only when the list grants it.
  bool trusted = call.origin.window == "main" && call.origin.embedded_page;
  if (!name.starts_with("plugin:")) {
    for (const auto& command : app_commands_) {
      if (command.name != name) continue;
      if (!trusted) break;
      return run_command(command, call);
    }
    if (!trusted) {
      return call.respond(
          std::unexpected(Json(fmt::format("Command {} not allowed by ACL", name))));
    }
    return call.respond(std::unexpected(Json(fmt::format("Command {} not found", name))));
  }
  if (!capabilities_.contains(name) || !trusted) {
    return call.respond(std::unexpected(Json(fmt::format("Command {} not allowed by ACL", name))));
  }
  std::string_view rest = std::string_view(name).substr(7);
  auto bar = rest.find('|');
  std::string_view plugin_name = rest.substr(0, bar);
  std::string_view command_name = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  auto named = [&](const Plugin& p) { return p.name == plugin_name; };
  auto plugin = std::find_if(plugins_.begin(), plugins_.end(), named);
  if (plugin == plugins_.end()) {
    plugin = std::find_if(core_plugins_.begin(), core_plugins_.end(), named);
    if (plugin == core_plugins_.end()) {
      return call.respond(std::unexpected(Json(fmt::format("plugin {} not found", plugin_name))));
    }
  }
  for (const auto& command : plugin->commands) {
    if (command.name == command_name) return run_command(command, call);
  }
  call.respond(std::unexpected(Json(fmt::format("Command {} not found", command_name))));
}

namespace {

// A fault that escapes a command body (a file system error, an allocation failure, a JSON type
// error) ends that call, not the launcher.
Answer fault_answer(const std::string& command, std::string_view what) {
  log::error(log_targets::kShell, "Command {} failed: {}", command, what);
  return std::unexpected(Json(fmt::format("Command {} failed: {}", command, what)));
}

}  // namespace

void App::run_command(const Command& command, Call& call) {
  // A copy: the window adds its plugin while calls of others may still be under way.
  auto body = [this, command](Call& c, std::stop_token stop) {
    Context context{*this, c.origin, c.outlet, std::move(stop)};
    Answer answer;
    try {
      Args args(command.name, std::move(c.args), c.outlet);
      answer = command.run(context, args);
    } catch (const InvalidArgs& e) {
      answer = std::unexpected(Json(e.text()));
    } catch (const std::exception& e) {
      answer = fault_answer(command.name, e.what());
    } catch (...) {
      answer = fault_answer(command.name, "unknown error");
    }
    c.respond(std::move(answer));
  };
  switch (command.mode) {
    case Command::Mode::sync:
      return body(call, {});
    case Command::Mode::async:
      runtime_->spawn([body, c = std::move(call)](std::stop_token stop) mutable { body(c, stop); });
      return;
    case Command::Mode::blocking:
      runtime_->spawn_blocking(
          [body, c = std::move(call)](std::stop_token stop) mutable { body(c, stop); });
      return;
    case Command::Mode::serial: {
      bool start = false;
      {
        std::lock_guard lock(serial_mutex_);
        serial_calls_.push_back(
            [body, c = std::move(call)](std::stop_token stop) mutable { body(c, stop); });
        start = !std::exchange(serial_running_, true);
      }
      // One task runs them all in turn and ends when none is left.
      if (start) {
        runtime_->spawn_blocking([this](std::stop_token stop) {
          for (;;) {
            std::function<void(std::stop_token)> next;
            {
              std::lock_guard lock(serial_mutex_);
              if (serial_calls_.empty()) {
                serial_running_ = false;
                return;
              }
              next = std::move(serial_calls_.front());
              serial_calls_.pop_front();
            }
            next(stop);
          }
        });
      }
      return;
    }
  }
}

void App::emit(std::string_view name, const Json& payload) {
  std::vector<std::shared_ptr<Outlet>> outlets;
  {
    std::lock_guard lock(outlets_mutex_);
    outlets = outlets_;
  }
  for (auto& outlet : outlets) outlet->event(name, payload);
}

void App::attach_outlet(std::shared_ptr<Outlet> outlet) {
  std::lock_guard lock(outlets_mutex_);
  outlets_.push_back(std::move(outlet));
}

void App::detach_outlet(const std::shared_ptr<Outlet>& outlet) {
  std::lock_guard lock(outlets_mutex_);
  std::erase(outlets_, outlet);
}

void App::run_event(RunEvent event) {
  if (event == RunEvent::ExitRequested) request_exit();
  for (auto& plugin : plugins_) {
    if (plugin.on_event) plugin.on_event(*this, event);
  }
  if (run_event_handler_) run_event_handler_(*this, event);
}

}  // namespace brask::shell
