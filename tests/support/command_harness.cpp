/*
 * Drives commands on a shell App the way a transport would and records what they send back. Each
 * call hands the App the harness's shared RecordingOutlet and a reply callback. The callback
 * fulfils a promise on the first answer; on any later answer to the same call it bumps a shared
 * counter instead. call, value and error block on that promise's future. RecordingOutlet keeps
 * messages and events under one mutex and gives readers copies.
 */
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brask::testing {

void RecordingOutlet::channel_message(std::uint64_t channel, const Json& message) {
  std::lock_guard lock(mutex_);
  messages_.emplace_back(channel, message);
}

void RecordingOutlet::event(std::string_view name, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(name), payload);
}

std::vector<Json> RecordingOutlet::messages(std::uint64_t channel) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& [id, message] : messages_) {
    if (id == channel) out.push_back(message);
  }
  return out;
}

size_t RecordingOutlet::count(std::uint64_t channel) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                           [&](const auto& m) { return m.first == channel; }));
}

std::vector<std::pair<std::string, Json>> RecordingOutlet::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

CommandHarness::CommandHarness(shell::App& app) : app_(app) {}

std::future<shell::Answer> CommandHarness::start(std::string command, Json args,
                                                 shell::CallOrigin origin) {
  // Promise and flag are shared, so the callback owns them however long the App keeps it.
  auto promise = std::make_shared<std::promise<shell::Answer>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto future = promise->get_future();
  app_.handle({std::move(command), std::move(args), std::move(origin), outlet_,
               [promise, answered, extra = extra_](shell::Answer answer) {
                 // exchange returns the earlier value, so only the first answer sees false and
                 // reaches set_value; a second set_value would throw std::future_error.
                 if (answered->exchange(true)) {
                   ++*extra;
                   return;
                 }
                 promise->set_value(std::move(answer));
               }});
  return future;
}

shell::Answer CommandHarness::call(std::string command, Json args, shell::CallOrigin origin) {
  return start(std::move(command), std::move(args), std::move(origin)).get();
}

Json CommandHarness::value(const std::string& command, Json args) {
  auto answer = call(command, std::move(args));
  // EXPECT rather than ASSERT, so the test goes on and gets a null Json.
  EXPECT_TRUE(answer) << command << ": " << answer.error();
  return answer ? *answer : Json();
}

Json CommandHarness::error(const std::string& command, Json args) {
  auto answer = call(command, std::move(args));
  EXPECT_FALSE(answer) << command << ": " << (answer ? answer->dump() : "");
  return answer ? Json() : answer.error();
}

size_t CommandHarness::extra_answers() const { return *extra_; }

}  // namespace brask::testing
