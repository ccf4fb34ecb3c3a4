/*
 * Builds the "beat" plugin: the shared library-download commands for BeatPluginState plus one
 * blocking analysis command, which takes its runtime and cache folders from the app's managed
 * DataLocation and answers either the analysis as JSON or the error's record.
 */
#include "beat/plugin.hpp"

#include "beat/parse_audio.hpp"
#include "folder/data_location.hpp"
#include "runtime_library/library_commands.hpp"

namespace brask::beat {
namespace {

using Mode = shell::Command::Mode;

shell::Answer cmd_parse_audio_file(shell::Context& context, const shell::Args& args) {
  auto path = args.required<std::filesystem::path>("path");
  const auto& location = context.app.state<folder::DataLocation>();
  auto analysis = parse_audio_file(context.app.state<BeatPluginState>(), context, location.runtime,
                                   location.cache, path.string());
  // A failed analysis becomes the answer's error record, such as kind Io with the OS message; a
  // success is the analysis converted to JSON.
  if (!analysis) return std::unexpected(analysis.error().to_record());
  return beat_analysis_json(*analysis);
}

}  // namespace

shell::Plugin make_beat_plugin() {
  shell::Plugin plugin;
  plugin.name = "beat";
  // Reading the library, the audio file and the cache, and the analysis itself, run on the
  // blocking pool.
  plugin.commands = runtime_library::library_download_commands<BeatPluginState>();
  plugin.commands.push_back({"cmd_parse_audio_file", Mode::blocking, cmd_parse_audio_file});
  // The state is created at setup, so the command's state lookups, the download commands' lookups
  // and the tests' state() all find the same object.
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<BeatPluginState>()); };
  return plugin;
}

}  // namespace brask::beat
