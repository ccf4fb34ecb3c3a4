#pragma once

#include <chrono>
#include <functional>

#include "java_runtime/scan_job.hpp"
#include "java_runtime/scanner.hpp"
#include "shell/app.hpp"

namespace brask::java_runtime {

// The component's managed state: the last Java scan, the clock it is aged by and where scans
// look. Tests manage one with a clock and places of their own.
struct PluginState {
  JavaScanCache cache;
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
  // Read at each scan, so that a changed JAVA_HOME or PATH counts from the next scan on.
  std::function<ScanOptions()> scan_options = [] {
    ScanOptions options;
    options.places = system_places();
    return options;
  };
};

// Where the Java choice of an install or a launch looks: the places of the managed state
// (which tests replace), or this machine's when the component is not there.
ScanOptions scan_options_of(const shell::App& app);

// The "java-runtime" plugin: its command dispatcher and set-up hook.
shell::Plugin make_java_runtime_plugin();

}  // namespace brask::java_runtime
