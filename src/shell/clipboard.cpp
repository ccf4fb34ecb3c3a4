/*
 * Builds the clipboard service, whose one blocking command writes the required text through the
 * app's Desktop state and reads the optional label without using it.
 */
#include "shell/clipboard.hpp"

#include "shell/desktop.hpp"

namespace brask::shell {

Plugin make_clipboard_service() {
  Plugin plugin;
  plugin.name = "clipboard-manager";
  plugin.commands = {
      {"write_text", Command::Mode::blocking,
       [](Context& ctx, const Args& args) -> Answer {
         auto text = args.required<std::string>("text");
         (void)args.optional<std::string>("label");
         auto* desktop = ctx.app.try_state<Desktop>();
         // A missing Desktop state and a failed write give the caller the same error text.
         if (!desktop || !desktop->write_clipboard(text)) {
           return std::unexpected(Json("No window to reach the clipboard from"));
         }
         return Json();
       }},
  };
  return plugin;
}

}  // namespace brask::shell
