/*
 * Exposes `list_music_files` as the music plugin's one blocking command: it reads the folder from
 * the app's `DataLocation` state and answers either the file records as JSON or the Io error
 * record.
 */
#include "music/plugin.hpp"

#include "folder/data_location.hpp"
#include "music/music_files.hpp"
#include "shared/json_write.hpp"

namespace brask::music {
namespace {

shell::Answer cmd_list_music_files(shell::Context& context, const shell::Args&) {
  auto files = list_music_files(context.app.state<folder::DataLocation>().music);
  if (!files) return std::unexpected(files.error().to_record());
  return shared::to_json(*files);
}

}  // namespace

shell::Plugin make_music_plugin() {
  shell::Plugin plugin;
  plugin.name = "music";
  plugin.commands = {
      {"cmd_list_music_files", shell::Command::Mode::blocking, cmd_list_music_files},
  };
  return plugin;
}

}  // namespace brask::music
