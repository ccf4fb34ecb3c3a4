#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shared/json.hpp"
#include "shell/dialog.hpp"

namespace brask::shell {

// A message box as the page asks for it: kind "info", "warning" or "error".
struct MessageRequest {
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";
};

// The desktop as the shell's services reach it. The window provides one (managed as
// `Desktop` while it runs); without a window none is managed and the services refuse. Every
// call may block until the person answers; nullopt means the window went away first.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The chosen path, a list of paths with `multiple`, or null when cancelled.
  virtual std::optional<Json> file_dialog(const DialogOptions& options, bool saving) = 0;
  // true once dismissed with OK.
  virtual std::optional<Json> message_dialog(const MessageRequest& request) = 0;
  // Puts the text on the clipboard and hands it to the clipboard manager.
  virtual bool write_clipboard(const std::string& text) = 0;
  // Runs `job` on the window's own thread.
  virtual void post(std::function<void()> job) = 0;
};

}  // namespace brask::shell
