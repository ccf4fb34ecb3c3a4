#pragma once

// The two library-download commands, alike in every component with a run-time library.

#include <vector>

#include "folder/data_location.hpp"
#include "runtime_library/library_download.hpp"
#include "runtime_library/library_error.hpp"
#include "shell/app.hpp"

namespace brask::runtime_library {

// `cmd_spawn_download_library_task` (argument `channel`; the download as a job of the state's
// `download` slot, progress on the channel) and `cmd_cancel_download_library_task`, for a
// component whose managed `State` holds `download` (a `shell::JobSlot`) and `library`.
template <class State>
std::vector<shell::Command> library_download_commands() {
  using Mode = shell::Command::Mode;
  return {
      {"cmd_spawn_download_library_task", Mode::blocking,
       [](shell::Context& context, const shell::Args& args) -> shell::Answer {
         auto channel = args.channel("channel");
         auto& state = context.app.state<State>();
         auto done = run_library_download_job(state.download, context, channel, state.library,
                                              context.app.state<folder::DataLocation>().runtime);
         if (!done) return std::unexpected(download_failure_record(done.error()));
         return Json();
       }},
      {"cmd_cancel_download_library_task", Mode::sync,
       [](shell::Context& context, const shell::Args&) -> shell::Answer {
         context.app.state<State>().download.cancel();
         return Json();
       }},
  };
}

}  // namespace brask::runtime_library
