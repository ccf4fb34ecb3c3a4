#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "shell/desktop.hpp"
#include "shell/serve.hpp"

namespace brask::shell {

// The desktop of `--serve --test-routes`: a test queues the person's next answers, and every
// request the page made of the desktop is recorded in order. A dialog with no answer queued
// answers as if cancelled (null for a file dialog, false for a message box), so a page under test
// never waits for a person who is not there.
class ScriptedDesktop : public Desktop {
 public:
  explicit ScriptedDesktop(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  // The answer the next file or message dialog gives, whatever it is asked.
  void queue_answer(Json answer);

  std::optional<Json> file_dialog(const DialogOptions& options, bool saving) override;
  std::optional<Json> message_dialog(const MessageRequest& request) override;
  bool write_clipboard(const std::string& text) override;
  // No window thread here: the job runs at once.
  void post(std::function<void()> job) override;

 private:
  std::optional<Json> next_answer();

  std::shared_ptr<CallLog> log_;
  std::mutex mutex_;
  std::deque<Json> answers_;
};

}  // namespace brask::shell
