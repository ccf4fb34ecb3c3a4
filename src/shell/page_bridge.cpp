/*
 * Turns page message texts into App calls, and turns answers, channel messages and events back
 * into texts for the page. receive hands the App a Call whose respond closure holds only a weak
 * pointer to the bridge, so an answer that comes after the bridge is gone is dropped. Under
 * mutex_, answer sends the answer and then an end message for each channel named in the call's
 * arguments; next_index_ counts the indexes of each channel's messages. event copies its listeners
 * under the lock and sends outside it. After close, send_locked and event send nothing.
 */
#include "shell/page_bridge.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "shell/log_targets.hpp"
#include "shell/protocol.hpp"

namespace brask::shell {

// Only the top-level values of an object are looked at; array, scalar or null args give no
// channels.
std::vector<std::uint64_t> channels_in(const Json& args) {
  std::vector<std::uint64_t> out;
  if (!args.is_object()) return out;
  for (const auto& value : args) {
    if (auto id = channel_id(value)) out.push_back(*id);
  }
  return out;
}

PageBridge::PageBridge(App& app, Sender send) : app_(app), send_(std::move(send)) {}

void PageBridge::receive(std::string_view text, const CallOrigin& origin, Sender answer_to) {
  auto request = parse_request(text);
  if (!request) {
    // A text that is no request is still answered, under whatever id parse_request could find
    // (null when none), with an empty command so it never counts as the first answer.
    return answer({}, request.error(), std::unexpected(Json(kInvalidRequest)), {}, answer_to);
  }
  Call call;
  Json id = request->id;
  call.command = std::move(request->command);
  call.args = std::move(request->args);
  call.origin = origin;
  call.outlet = shared_from_this();
  // Must run before app_.handle takes the Call by move.
  auto channels = channels_in(call.args);
  std::weak_ptr<PageBridge> self = shared_from_this();
  // Command, id and channels are copied into the closure, since the request is gone by the time a
  // command answers, possibly on another thread.
  call.respond = [self, command = call.command, id, channels,
                  answer_to = std::move(answer_to)](Answer a) {
    if (auto bridge = self.lock()) bridge->answer(command, id, a, channels, answer_to);
  };
  app_.handle(std::move(call));
}

void PageBridge::answer(const std::string& command, const Json& id, const Answer& answer,
                        const std::vector<std::uint64_t>& channels, const Sender& answer_to) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    // Only the first answer to a real command sets first, and answered_ stays true after that, so
    // the log line below is written at most once per bridge.
    first = !answered_ && !command.empty();
    answered_ = answered_ || first;
    if (answer_to) {
      answer_to(answer_message(id, answer).dump(-1, ' ', true, Json::error_handler_t::replace));
    } else {
      send_locked(answer_message(id, answer));
    }
    // A call's channels end with its answer: the page then drops their callbacks.
    for (auto channel : channels) {
      // The end message carries the count of messages sent on the channel, 0 when none were: three
      // messages take indexes 0 to 2, so the end has index 3. Erasing the counter lets a later
      // call reuse the number from 0.
      auto it = next_index_.find(channel);
      std::uint64_t index = it == next_index_.end() ? 0 : it->second;
      if (it != next_index_.end()) next_index_.erase(it);
      send_locked(Json{{"callback", channel}, {"payload", Json{{"index", index}, {"end", true}}}});
    }
  }
  // When the page first heard back (the start-up benchmark reads this line). Outside the lock: log
  // records come back to this bridge as events.
  if (first) log::debug(log_targets::kPageBridge, "First call of the page answered: {}", command);
}

void PageBridge::channel_message(std::uint64_t channel, const Json& message) {
  std::lock_guard lock(mutex_);
  // operator[] starts a new channel at 0; numbering under the lock keeps the indexes in the order
  // of sending.
  std::uint64_t index = next_index_[channel]++;
  send_locked(
      Json{{"callback", channel}, {"payload", Json{{"index", index}, {"message", message}}}});
}

void PageBridge::event(std::string_view name, const Json& payload) {
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(name);
    if (it == listeners_.end()) return;
    listeners = it->second;
  }
  // Written once, however many handlers listen, and never under the lock: a big payload to many
  // handlers must not hold up the page's answers. ASCII as in `send_locked`.
  auto ascii = [](const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
  };
  const std::string text = ascii(payload);
  const std::string event = ascii(Json(std::string(name)));
  for (const auto& listener : listeners) {
    if (closed_) return;
    send_(fmt::format(R"({{"callback":{},"payload":{{"event":{},"id":{},"payload":{}}}}})",
                      listener.handler, event, listener.id, text));
  }
}

// The per-event cap is checked before the total, so a page full on both counts is told about the
// event. Ids come from next_listener_, start at 1 and are not reused.
std::expected<std::uint64_t, std::string> PageBridge::listen(std::string_view event,
                                                             std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  size_t of_event = it == listeners_.end() ? 0 : it->second.size();
  if (of_event >= kMaxListenersPerEvent) {
    return std::unexpected(
        fmt::format("Too many listeners of the event `{}`: at most {} at a time; unlisten first",
                    event, kMaxListenersPerEvent));
  }
  if (listener_count_ >= kMaxListeners) {
    return std::unexpected(
        fmt::format("Too many event listeners on this page: at most {} at a time; unlisten first",
                    kMaxListeners));
  }
  auto id = next_listener_++;
  if (it == listeners_.end())
    it = listeners_.emplace(std::string(event), std::vector<Listener>{}).first;
  it->second.push_back({id, handler});
  ++listener_count_;
  return id;
}

void PageBridge::unlisten(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  // erase_if returns how many listeners had that id, 0 for an unknown id, and the total drops by
  // that many.
  listener_count_ -= std::erase_if(it->second, [&](const Listener& l) { return l.id == event_id; });
  if (it->second.empty()) listeners_.erase(it);
}

void PageBridge::send_locked(const Json& message) {
  if (closed_) return;
  // ASCII output keeps U+2028 and U+2029 out of the script text the window evaluates.
  send_(message.dump(-1, ' ', true, Json::error_handler_t::replace));
}

}  // namespace brask::shell
