#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace brask::testing {

// What the calls of one harness sent besides their answers, in arrival order.
class RecordingOutlet : public shell::Outlet {
 public:
  void channel_message(std::uint64_t channel, const Json& message) override;
  void event(std::string_view name, const Json& payload) override;

  // Every message of `channel`.
  std::vector<Json> messages(std::uint64_t channel) const;
  size_t count(std::uint64_t channel) const;
  std::vector<std::pair<std::string, Json>> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, Json>> messages_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Calls commands on a test `App` as a transport would, from the embedded page of the window
// "main" unless told otherwise, and collects their answers, channel messages and events. A
// call answered twice counts in `extra_answers()`.
class CommandHarness {
 public:
  explicit CommandHarness(shell::App& app);

  // Sends the call; the future gets its answer.
  std::future<shell::Answer> start(std::string command, Json args = Json::object(),
                                   shell::CallOrigin origin = {});
  // Sends the call and waits for its answer.
  shell::Answer call(std::string command, Json args = Json::object(),
                     shell::CallOrigin origin = {});

  // The value of a call that must succeed, or the rejection of one that must fail: a test
  // failure naming the command (and null) otherwise.
  Json value(const std::string& command, Json args = Json::object());
  Json error(const std::string& command, Json args = Json::object());

  RecordingOutlet& outlet() { return *outlet_; }
  // Channel messages as `outlet().messages(channel)`.
  std::vector<Json> messages(std::uint64_t channel) const { return outlet_->messages(channel); }
  size_t extra_answers() const;

 private:
  shell::App& app_;
  std::shared_ptr<RecordingOutlet> outlet_ = std::make_shared<RecordingOutlet>();
  std::shared_ptr<std::atomic<size_t>> extra_ = std::make_shared<std::atomic<size_t>>(0);
};

}  // namespace brask::testing
