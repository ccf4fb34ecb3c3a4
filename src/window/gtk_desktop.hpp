#pragma once

#include "shell/desktop.hpp"

namespace brask::window {

// The desktop services on GTK: each runs on the window's main loop and waits there for the
// person's answer; a dialog still open when the loop ends gives up with nullopt.
class GtkDesktop : public shell::Desktop {
 public:
  std::optional<Json> file_dialog(const shell::DialogOptions& options, bool saving) override;
  std::optional<Json> message_dialog(const shell::MessageRequest& request) override;
  bool write_clipboard(const std::string& text) override;
  void post(std::function<void()> job) override;
};

}  // namespace brask::window
