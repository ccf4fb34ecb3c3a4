#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

#include "shell/main_thread.hpp"

namespace brask::shell {

Plugin make_clipboard_service() {
  Plugin plugin;
  plugin.name = "clipboard-manager";
  plugin.commands = {
      {"write_text", Command::Mode::async,
       [](Context&, const Args& args) -> Answer {
         auto text = args.required<std::string>("text");
         (void)args.optional<std::string>("label");
         auto done = wait_on_main([text](std::function<void(Json)> finish) {
           GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
           gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<int>(text.size()));
           gtk_clipboard_store(clipboard);
           finish(Json());
         });
         if (!done) return std::unexpected(Json("No window to reach the clipboard from"));
         return Json();
       }},
  };
  return plugin;
}

}  // namespace brask::shell
