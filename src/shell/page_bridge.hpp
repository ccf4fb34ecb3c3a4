#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace brask::shell {

// The host's side of the page bridge (ui/bridge/bridge.js), shared by every transport that
// shows the page. The page sends {"id", "cmd", "args"}; the host answers
// {"id", "ok": true, "value"} or {"id", "ok": false, "error"} and calls the page's registered
// callbacks with {"callback": N, "payload": ...}: channel messages as {index, message} and a
// final {index, end: true}, events as {event, id, payload} to the handlers subscribed through
// the "event" service.
//
// `send` receives each message text in the order the page must see them; it may be called from
// any thread and must not call back into the bridge.
class PageBridge : public Outlet, public std::enable_shared_from_this<PageBridge> {
 public:
  using Sender = std::function<void(std::string)>;

  PageBridge(App& app, Sender send);

  // One message of the page, with where it came from. The call's answer goes to `answer_to` when
  // given (a transport that answers each call on its own road), else to `send`.
  void receive(std::string_view text, const CallOrigin& origin, Sender answer_to = {});

  void channel_message(std::uint64_t channel, const Json& message) override;
  // The payload is written once, each subscribed handler's message put together around it and
  // sent outside the bridge's lock; the sending stops as soon as the bridge is closed.
  void event(std::string_view name, const Json& payload) override;
  // At most kMaxListenersPerEvent handlers of one event and kMaxListeners in all.
  std::expected<std::uint64_t, std::string> listen(std::string_view event,
                                                   std::uint64_t handler) override;
  void unlisten(std::string_view event, std::uint64_t event_id) override;

  // The page behind `send` is gone (its event stream ended): nothing more is sent, an event
  // being sent stops at its next handler.
  void close() { closed_ = true; }

  static constexpr size_t kMaxListenersPerEvent = 256;
  static constexpr size_t kMaxListeners = 4096;

 private:
  struct Listener {
    std::uint64_t id;
    std::uint64_t handler;
  };
  void answer(const std::string& command, const Json& id, const Answer& answer,
              const std::vector<std::uint64_t>& channels, const Sender& answer_to);
  void send_locked(const Json& message);

  App& app_;
  Sender send_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::uint64_t> next_index_;  // channel -> index of its next message
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
  size_t listener_count_ = 0;
  std::uint64_t next_listener_ = 1;
  bool answered_ = false;
  std::atomic<bool> closed_ = false;
};

// The channel ids named by "__CHANNEL__:N" texts among an argument object's values.
std::vector<std::uint64_t> channels_in(const Json& args);

}  // namespace brask::shell
