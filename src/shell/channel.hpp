#pragma once

#include <cstdint>
#include <memory>

#include "shared/json.hpp"

namespace brask::shell {

// Where channel messages and events of one caller go (a transport).
class Outlet {
 public:
  virtual ~Outlet() = default;
  virtual void channel_message(std::uint64_t channel, const Json& message) = 0;
  virtual void event(std::string_view name, const Json& payload) = 0;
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
