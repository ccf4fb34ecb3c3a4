#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brask::shell {

// Where channel messages and events of one caller go (a transport).
class Outlet {
 public:
  virtual ~Outlet() = default;
  virtual void channel_message(std::uint64_t channel, const Json& message) = 0;
  virtual void event(std::string_view name, const Json& payload) = 0;

  // A page's subscription to an event (the "event" service): `handler` is the page's callback
  // number; the answer is the subscription's id for `unlisten`, or the text of why it was
  // refused (a table that is full). Outlets that pass every event on (the headless one) keep
  // no table.
  virtual std::expected<std::uint64_t, std::string> listen(std::string_view event,
                                                           std::uint64_t handler) {
    (void)event;
    (void)handler;
    return 0;
  }
  virtual void unlisten(std::string_view event, std::uint64_t event_id) {
    (void)event;
    (void)event_id;
  }
};

// A progress channel the caller created; a command sends its records on it as JSON messages.
class Channel {
 public:
  Channel() = default;
  Channel(std::uint64_t id, std::shared_ptr<Outlet> outlet) : id_(id), outlet_(std::move(outlet)) {}

  std::uint64_t id() const { return id_; }
  void send(const Json& message) const {
    if (outlet_) outlet_->channel_message(id_, message);
  }

 private:
  std::uint64_t id_ = 0;
  std::shared_ptr<Outlet> outlet_;
};

}  // namespace brask::shell
