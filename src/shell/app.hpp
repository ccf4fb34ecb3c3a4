#pragma once

#include <any>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "shared/json.hpp"
#include "shell/args.hpp"
#include "shell/channel.hpp"
#include "shell/runtime.hpp"

namespace brask::shell {

class App;

// A command's answer: its result, or the rejection value (an error record or a plain string).
using Answer = std::expected<Json, Json>;

enum class RunEvent { Ready, ExitRequested, Exit };

// Who made a call: the window's label and whether the page is the embedded one.
struct CallOrigin {
  std::string window = "main";
  bool embedded_page = true;
};

struct Context {
  App& app;
  CallOrigin origin;
  std::shared_ptr<Outlet> outlet;
  // The call's own stop (a plain command may pass it to its requests). The exit request does not
  // raise it: plain calls get a grace period to answer; long jobs stop at once (jobs.hpp).
  std::stop_token stop = {};
};

// A state a command needs was never placed under management: a fault of the program's set-up,
// which the router answers like any other fault of a command.
class MissingState : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The type's readable name, for messages.
std::string type_name(const std::type_info& type);

struct Command {
  // sync: on the caller's thread (quick work only). async: on the worker pool, sized by the
  // cores (computation). blocking: on the blocking pool, which grows with demand (files,
  // sockets, child processes, and the long jobs). serial: on the blocking pool, one at a time in
  // the order the calls came (a store whose load must see the save sent before it, and whose
  // lock wait must not run on the caller's thread).
  enum class Mode { sync, async, blocking, serial };
  std::string name;
  Mode mode = Mode::sync;
  std::function<Answer(Context&, const Args&)> run;
};

struct Plugin {
  std::string name;
  std::vector<Command> commands;
  std::function<void(App&)> setup;               // places the component's state under management
  std::function<void(App&, RunEvent)> on_event;  // optional
};

// One call as a transport hands it over. `respond` is called exactly once, from any thread.
struct Call {
  std::string command;
  Json args;
  CallOrigin origin;
  std::shared_ptr<Outlet> outlet;
  std::function<void(Answer)> respond;
};

// The application shell: plugins in registration order, managed state, the capability list,
// events and the runtime. The router (`handle`) is the one road of every call.
class App {
 public:
  App();
  ~App();

  void register_plugin(Plugin plugin);
  // The shell's built-in plugins ("app", "event", "window"): called like any plugin, but not
  // part of the launcher's registration order and without hooks.
  void register_core_plugin(Plugin plugin);
  // A command of the application itself, called by its bare name (no "plugin:" prefix).
  void register_command(Command command);
  void set_capabilities(std::set<std::string> keys);
  void set_run_event_handler(std::function<void(App&, RunEvent)> handler);

  // Runs the set-up hooks in registration order.
  void build();

  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(state_mutex_);
    states_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(state));
  }
  template <class T>
  T* try_state() const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // The managed state; throws `MissingState` when there is none.
  template <class T>
  T& state() const {
    if (T* found = try_state<T>()) return *found;
    throw MissingState("state not managed: " + type_name(typeid(T)));
  }
  // Removes and returns a state (the exit hooks take theirs).
  template <class T>
  std::shared_ptr<T> take_state() {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    auto out = std::static_pointer_cast<T>(it->second);
    states_.erase(it);
    return out;
  }

  Runtime& runtime() { return *runtime_; }
  const std::vector<Plugin>& plugins() const { return plugins_; }
  // The application's own commands, called by their bare names.
  const std::vector<Command>& commands() const { return app_commands_; }

  // Checks, dispatches and answers one call.
  void handle(Call call);

  // Event to every attached outlet.
  void emit(std::string_view name, const Json& payload);
  void attach_outlet(std::shared_ptr<Outlet> outlet);
  void detach_outlet(const std::shared_ptr<Outlet>& outlet);

  // The plugins' event hooks in registration order, then the run-event handler. The exit request
  // first stops every long job (`exit_token`).
  void run_event(RunEvent event);

  // Raised once the exit is requested; every long job stops on it.
  std::stop_token exit_token() const { return exit_.get_token(); }
  void request_exit() { exit_.request_stop(); }

 private:
  void run_command(const Command& command, Call& call);

  std::stop_source exit_;
  std::unique_ptr<Runtime> runtime_;
  std::vector<Plugin> plugins_;
  std::vector<Plugin> core_plugins_;
  std::vector<Command> app_commands_;
  std::set<std::string> capabilities_;
  std::function<void(App&, RunEvent)> run_event_handler_;
  mutable std::mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::mutex outlets_mutex_;
  std::vector<std::shared_ptr<Outlet>> outlets_;
  // The `serial` calls not yet run, and whether a task of the blocking pool is running them.
  std::mutex serial_mutex_;
  std::deque<std::function<void(std::stop_token)>> serial_calls_;
  bool serial_running_ = false;
};

}  // namespace brask::shell
