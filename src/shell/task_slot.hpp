#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "shell/runtime.hpp"

namespace brask::shell {

// The one running task of a spawn and cancel pair of commands (update, install, launch,
// sign-in): a spawn starts it only while the slot is empty, the cancel takes it out and aborts it.
class TaskSlot {
 public:
  // Starts `body` on the runtime unless a task runs already (then nullopt).
  std::optional<TaskHandle> start(Runtime& runtime, std::function<void(std::stop_token)> body) {
    std::lock_guard lock(mutex_);
    if (running_) return std::nullopt;
    running_ = runtime.spawn(std::move(body));
    return running_;
  }

  // Takes the running task out of the slot, for a cancel.
  std::optional<TaskHandle> take() {
    std::lock_guard lock(mutex_);
    std::optional<TaskHandle> task;
    task.swap(running_);
    return task;
  }

  // Empties the slot when it still holds `task` (a cancel may have taken it out already).
  void release(const TaskHandle& task) {
    std::lock_guard lock(mutex_);
    if (running_ && running_->id() == task.id()) running_.reset();
  }

  bool busy() const {
    std::lock_guard lock(mutex_);
    return running_.has_value();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<TaskHandle> running_;
};

}  // namespace brask::shell
