#pragma once

#include "beat/beat_this.hpp"
#include "beat/library.hpp"
#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::beat {

// The plugin's managed state.
struct BeatPluginState {
  // The library download, by the spawn command or by an analysis that found the file altered:
  // one at a time, cancelled through the slot.
  shell::JobSlot download;
  // The library this program loads (tests point it at another build of the stand-in).
  runtime_library::RuntimeLibrary library = beat_this_library();
  // Runs with each freshly loaded library before its analysis; empty outside tests.
  BeforeAnalysis before_analysis;
};

// The "beat" plugin: the library download and the analysis of an audio file.
shell::Plugin make_beat_plugin();

}  // namespace brask::beat
