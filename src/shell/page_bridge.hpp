#pragma once

#include <cstdint>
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
  void event(std::string_view name, const Json& payload) override;
  std::uint64_t listen(std::string_view event, std::uint64_t handler) override;
  void unlisten(std::string_view event, std::uint64_t event_id) override;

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
  std::uint64_t next_listener_ = 1;
  bool answered_ = false;
};

// The channel ids named by "__CHANNEL__:N" texts among an argument object's values.
std::vector<std::uint64_t> channels_in(const Json& args);

}  // namespace brask::shell
